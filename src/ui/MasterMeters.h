#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ParentBackdrop.h"
#include "SpaceScope.h"

/** Input ("IN", channel 0) or output ("OUT", channel 1) level bar; the levels come from the spectrum display. */
class MasterMeters : public juce::Component,
                     private juce::Timer
{
public:
    static constexpr int tickIntervalMs = 41;
    /** Above this the bar shows a white tip. */
    static constexpr float hotLevel = 0.88f;

    MasterMeters (SpaceScope& source, int channel);
    ~MasterMeters() override;

    /** Caption on the right and a bar growing from the right (the output meter). */
    void setMirrored (bool shouldBeMirrored);
    bool isMirrored() const noexcept { return mirrored; }

    void paint (juce::Graphics&) override;

    float getDisplayLevel() const noexcept { return displayLevel; }

    /** One ballistics step: instant rise, exponential fall. */
    static float nextDisplayLevel (float displayed, float level) noexcept;
    /** The strip that the track and bar occupy in a component of the given size. */
    static juce::Rectangle<int> barArea (int width, int height) noexcept;
    /** Draws the bar for a smoothed level into a component of the given size. */
    static void paintLevelBar (juce::Graphics&, int width, int height, float level, int channel, bool mirrored);

private:
    void timerCallback() override;
    float sourceLevel() const noexcept;

    SpaceScope& source;
    const int channel;
    float displayLevel = 0.0f;
    bool mirrored = false;

    ParentBackdrop backdrop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterMeters)
};
