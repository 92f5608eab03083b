#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QuarrickSpaceAudioProcessor;

/** Live input/output spectrum with the cut-off handles (placeholder until the display lands). */
class SpaceScope : public juce::Component
{
public:
    explicit SpaceScope (QuarrickSpaceAudioProcessor& p) : processor (p)
    {
        setInterceptsMouseClicks (false, false);
    }

    float inputLevel = 0.0f;
    float outputLevel = 0.0f;

private:
    [[maybe_unused]] QuarrickSpaceAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpaceScope)
};
