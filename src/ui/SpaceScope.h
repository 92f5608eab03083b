#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ui/ScopeMaths.h"
#include "ui/SpectrumAnalyser.h"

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

    /** One analysis tick: takes the queued samples, transforms both histories, updates peak hold and levels. */
    void analyseNewSamples();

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

    void paintGrid (juce::Graphics&, const quarrick::scope::Geometry&) const;
    void paintTraces (juce::Graphics&, const quarrick::scope::Geometry&) const;
    void paintFilter (juce::Graphics&, const quarrick::scope::Geometry&) const;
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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpaceScope)
};
