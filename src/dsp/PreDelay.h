#pragma once

#include <juce_dsp/juce_dsp.h>
#include "LinearDelayLine.h"
#include "GlideRamp.h"

namespace quarrick
{
/** Short delay in front of the reverb; below one sample it crossfades into the delayed signal. */
class PreDelay
{
public:
    static constexpr float maxDelayMs = 150.0f;
    static constexpr double lineSeconds = 0.25;
    static constexpr double rampSeconds = 0.025;
    // A longer way is taken at a speed change of at most 10 %: the reverb's input bends in pitch a
    // little instead of sweeping through the line backwards.
    static constexpr float maxSpeedChange = 0.1f;

    /** Sizes the line for 250 ms (plus 4 samples), sets the 25 ms ramp and resets with no delay. */
    void prepare (double sampleRate, int maxBlockSize);
    /** Clears the line; the delay setting stays. */
    void reset() noexcept;

    /** New target in milliseconds, clamped to 0 ... 150, reached over 25 ms or, further away, at
        a speed change of 10 % (0 to 150 ms in 1.5 s). */
    void setDelayMs (float ms) noexcept;
    /** Sets the delay at once, without a ramp. */
    void snapDelayMs (float ms) noexcept;

    /** What counts as still audible in the line (the engine's sleep threshold). */
    void setAudibleLevel (float level) noexcept { audibleLevel = level; }
    /** True while the line holds a sample at or above the audible level that the delay, as it is
        or as it is gliding to, will still read. */
    bool holdsAudible() const noexcept;

    /** Delays the first numSamples of the first numChannels (1 or 2) in place. */
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

private:
    LinearDelayLine line;
    GlideRamp delayMsSmoothed;
    double sampleRate = 44100.0;
    int maxDelaySamples = 0;
    float audibleLevel = 0.001f;
};
} // namespace quarrick
