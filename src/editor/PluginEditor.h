#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "KnobWithCaption.h"
#include "SegmentedToggle.h"
#include "TogglePill.h"
#include "ui/DuckingMeter.h"
#include "ui/MasterMeters.h"
#include "ui/QuarrickLookAndFeel.h"
#include "ui/SpaceScope.h"

class QuarrickSpaceAudioProcessor;

/** Every rectangle of the window, computed from its size. */
struct EditorLayout
{
    juce::Rectangle<int> headerBand, headerLine, brandArea, chipArea;
    juce::Rectangle<int> programBoxArea, prevButtonArea, nextButtonArea, saveButtonArea, loadButtonArea;
    juce::Rectangle<int> versionBadgeArea, scopeArea;
    juce::Rectangle<int> stereoPanel, routingArea, stereoModeArea, duckingMeterArea;
    juce::Rectangle<int> delayPanel, reverbPanel, filterPanel;
    juce::Rectangle<int> delayKnobRow, reverbKnobRow, filterKnobColumn;
    juce::Rectangle<int> masterPanel, mixKnobArea, masterCaptionArea, inputMeterArea, outputMeterArea, killDryArea;
};

/** A transparent patch over the product chip that carries the version tooltip. */
class VersionBadgeTooltip : public juce::Component, public juce::SettableTooltipClient
{
public:
    VersionBadgeTooltip();

    /** "Quarrick Space v<version> (<build tag>)". */
    static juce::String versionText();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionBadgeTooltip)
};

/** The plug-in window: a fixed 880 x 580 editor with every control bound to its parameter. */
class QuarrickSpaceAudioProcessorEditor : public juce::AudioProcessorEditor,
                                          private juce::ChangeListener
{
public:
    explicit QuarrickSpaceAudioProcessorEditor (QuarrickSpaceAudioProcessor&);
    ~QuarrickSpaceAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    EditorLayout computeLayout() const;

    /** What SAVE does with the file its dialog returns: nothing for none (cancel), ".xml" added to a bare name. */
    bool saveChosenPreset (juce::File chosen);
    /** What LOAD does with the file its dialog returns: after a successful load the program box follows. */
    bool loadChosenPreset (const juce::File& chosen);

    static constexpr int editorWidth = 880;
    static constexpr int editorHeight = 580;

private:
    void refreshProgramBox();
    /** The processor's current program changed (the host's program, a restored state, a preset). */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void stepProgram (int delta);
    void savePreset();
    void loadPreset();
    void repaintAfterDialog();
    void makeKnob (const juce::String& parameterId, const juce::String& caption,
                   std::unique_ptr<KnobWithCaption>& target);
    void bindToggle (SegmentedToggle& toggle, const juce::String& parameterId,
                     std::unique_ptr<juce::ParameterAttachment>& attachment);

    QuarrickSpaceAudioProcessor& processorRef;
    QuarrickLookAndFeel lnf;

    juce::ComboBox programBox;
    juce::TextButton prevProgramButton { "<" };
    juce::TextButton nextProgramButton { ">" };
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton loadButton { "LOAD" };

    SegmentedToggle routingToggle { "SERIAL", "PARALLEL" };
    std::unique_ptr<juce::ParameterAttachment> routingAttachment;
    SegmentedToggle stereoModeToggle { "DUAL", "PING-PONG" };
    std::unique_ptr<juce::ParameterAttachment> pingPongAttachment;
    TogglePill killDryPill { "KILL DRY" };
    std::unique_ptr<juce::ButtonParameterAttachment> killDryAttachment;

    VersionBadgeTooltip versionBadge;
    juce::TooltipWindow tooltipWindow { this };

    std::unique_ptr<KnobWithCaption> mixKnob, driveKnob, widthKnob, timeKnob, feedbackKnob, delayMixKnob,
        lowCutKnob, highCutKnob, sizeKnob, dampKnob, preDelayKnob, duckKnob;

    DuckingMeter duckingMeter;
    SpaceScope spaceScope;
    MasterMeters inputMeter;
    MasterMeters outputMeter;

    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuarrickSpaceAudioProcessorEditor)
};
