#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QuarrickSpaceAudioProcessor;

/** Ducking gain-reduction bar (placeholder until the meters land). */
class DuckingMeter : public juce::Component
{
public:
    explicit DuckingMeter (QuarrickSpaceAudioProcessor& p) : processor (p)
    {
        setInterceptsMouseClicks (false, false);
    }

private:
    [[maybe_unused]] QuarrickSpaceAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DuckingMeter)
};
