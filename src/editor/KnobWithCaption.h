#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QuarrickSpaceAudioProcessor;

/** A rotary knob bound to one parameter, with a caption above it (or beside it) and its value drawn inside. */
class KnobWithCaption : public juce::Component
{
public:
    KnobWithCaption (QuarrickSpaceAudioProcessor& processor, const juce::String& parameterId,
                     const juce::String& captionText);
    ~KnobWithCaption() override;

    /** Colour of the value arc (and of the hidden value read-out). */
    void setAccentColour (juce::Colour colour);
    /** Preferred knob diameter in pixels; 0 or less fills the slot. */
    void setKnobSize (int newKnobSize);
    /** Puts the caption to the right of the knob instead of above it. */
    void setInlineLayout();
    /** Re-reads the parameter's display text and shows it in the knob. */
    void updateValueText();

    void resized() override;

    juce::Slider& getSlider() noexcept { return slider; }
    juce::Label& getCaptionLabel() noexcept { return captionLabel; }
    juce::Label& getValueLabel() noexcept { return valueLabel; }

    /** The display text with trailing zeros dropped from kilohertz values ("20.0 kHz" -> "20 kHz"). */
    static juce::String tidyValueText (const juce::String& text);

private:
    juce::Slider slider;
    juce::Label captionLabel;
    juce::Label valueLabel;
    juce::String caption;
    bool inlineLayout = false;
    int knobSize = 0;
    std::unique_ptr<juce::SliderParameterAttachment> sliderAttachment;
    juce::RangedAudioParameter* parameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobWithCaption)
};
