#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/SpaceScope.h"

/** Input or output level bar fed by the spectrum display (placeholder until the meters land). */
class MasterMeters : public juce::Component
{
public:
    MasterMeters (SpaceScope& s, int ch) : source (s), channel (ch)
    {
        setInterceptsMouseClicks (false, false);
    }

    void setMirrored (bool shouldBeMirrored) { mirrored = shouldBeMirrored; }

private:
    [[maybe_unused]] SpaceScope& source;
    [[maybe_unused]] int channel;
    bool mirrored = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterMeters)
};
