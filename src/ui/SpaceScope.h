#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ParentBackdrop.h"
#include "ScopeMaths.h"
#include "SpectrumAnalyser.h"
#include "TraceCompositor.h"

class QuarrickSpaceAudioProcessor;

/** "SPECTRUM & TONE": live input and output spectra with the filter curve and its two draggable cut-off handles. */
class SpaceScope : public juce::Component,
                   private juce::Timer
{
public:
    static constexpr int tickIntervalMs = 33;

    explicit SpaceScope (QuarrickSpaceAudioProcessor&);
    ~SpaceScope() override;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    /** One analysis tick: takes the queued samples, transforms both histories, updates peak hold and levels.
        Returns true when anything shown changed. */
    bool analyseNewSamples();

    /** What the timer does: an analysis tick, then, while shown, the new traces composed into the cached frame.
        Returns the area to repaint (empty when nothing shown changed). */
    juce::Rectangle<int> tick();

    /** Paints every layer directly with the framework's paths and strokes, without the cached layers or the
        parent's backdrop: the reference that paint is tested against. */
    void paintWithoutCache (juce::Graphics&) const;

    const quarrick::SpectrumTrace& getInputTrace() const noexcept { return input; }
    const quarrick::SpectrumTrace& getOutputTrace() const noexcept { return output; }
    const quarrick::SpectrumAnalyser& getAnalyser() const noexcept { return analyser; }
    /** Loudest band of the fresh spectra, 0 (-72 dB) ... 1 (0 dB); the level meters show these. */
    float getInputLevel() const noexcept { return input.level; }
    float getOutputLevel() const noexcept { return output.level; }

    int getDragTarget() const noexcept { return dragTarget; }
    int getHoverTarget() const noexcept { return hoverTarget; }

private:
    void timerCallback() override;

    float lowCutHz() const noexcept;
    float highCutHz() const noexcept;
    juce::RangedAudioParameter* parameterFor (int target) const noexcept;
    int handleAt (float x) const noexcept;
    void setTargetFromX (float x);

    /** What a layer was painted for; it is painted again when any of this changes. */
    struct LayerKey
    {
        int width = 0, height = 0;
        float scale = 0.0f, lowHz = 0.0f, highHz = 0.0f;
        int drag = 0, hover = 0;

        bool operator== (const LayerKey& o) const noexcept
        {
            return width == o.width && height == o.height && scale == o.scale && lowHz == o.lowHz && highHz == o.highHz
                   && drag == o.drag && hover == o.hover;
        }
    };

    /** The still parts below and above the traces, kept as images at the screen's pixel scale; the traces
        are composed between them only when they have changed. */
    struct Layer
    {
        juce::Image image;
        LayerKey key;
        bool valid = false;
    };

    void renderLayer (Layer&, const LayerKey&, const juce::Image& underneath, const std::function<void (juce::Graphics&)>& painter);
    static void drawLayer (juce::Graphics&, const Layer&);
    static void drawImage (juce::Graphics&, const juce::Image&, float scale);
    static quarrick::scope::TraceCompositor::Style traceStyle (const quarrick::scope::Geometry&);

    void paintBackground (juce::Graphics&, const quarrick::scope::Geometry&) const;
    void paintTraces (juce::Graphics&, const quarrick::scope::Geometry&) const;
    void paintOverlay (juce::Graphics&, const quarrick::scope::Geometry&, float lowHz, float highHz) const;
    void paintFilter (juce::Graphics&, const quarrick::scope::Geometry&, float lowHz, float highHz) const;
    void paintLabels (juce::Graphics&, const quarrick::scope::Geometry&) const;

    QuarrickSpaceAudioProcessor& processor;
    juce::RangedAudioParameter* lowCutParameter = nullptr;
    juce::RangedAudioParameter* highCutParameter = nullptr;
    std::atomic<float>* lowCutValue = nullptr;
    std::atomic<float>* highCutValue = nullptr;

    quarrick::SpectrumAnalyser analyser;
    std::array<float, quarrick::SpectrumTrace::historySize> readBuffer {};
    quarrick::SpectrumTrace input, output;

    int dragTarget = quarrick::scope::none;
    int hoverTarget = quarrick::scope::none;

    ParentBackdrop backdrop;
    Layer background, overlay;
    quarrick::scope::TraceCompositor traces;
    bool tracesChanged = true, paintedSinceTick = false;
    float paintedLowHz = 0.0f, paintedHighHz = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpaceScope)
};
