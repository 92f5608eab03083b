#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ParentBackdrop.h"

class QuarrickSpaceAudioProcessor;

/** Ducking gain reduction as an amber bar over 0 ... 18 dB with a numeric readout. */
class DuckingMeter : public juce::Component,
                     private juce::Timer
{
public:
    static constexpr int tickIntervalMs = 41;
    static constexpr float fullScaleDb = 18.0f;

    explicit DuckingMeter (QuarrickSpaceAudioProcessor&);
    ~DuckingMeter() override;

    void paint (juce::Graphics&) override;

    float getDisplayReductionDb() const noexcept { return displayReductionDb; }

    /** One ballistics step: instant attack toward more reduction, exponential release. */
    static float nextDisplayReductionDb (float displayedDb, float reductionDb) noexcept;
    /** "GR" while the reduction is negligible, otherwise the rounded value in dB, e.g. "-6dB". */
    static juce::String reductionText (float displayedDb);
    static void paintReduction (juce::Graphics&, int width, int height, float displayedDb);

private:
    void timerCallback() override;
    void step() noexcept;

    QuarrickSpaceAudioProcessor& processor;
    float displayReductionDb = 0.0f;

    ParentBackdrop backdrop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DuckingMeter)
};
