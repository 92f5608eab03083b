#pragma once

#include <juce_dsp/juce_dsp.h>
#include "dsp/primitives/LinearDelayLine.h"
#include "dsp/primitives/ReadHeads.h"

namespace quarrick
{
/** Short delay in front of the reverb; below one sample it crossfades into the delayed signal. */
class PreDelay
{
public:
    static constexpr float maxDelayMs = 150.0f;
    static constexpr double lineSeconds = 0.25;
    // A change arrives in 25 ms: a small one glides, bending the reverb's input by at most 6 %; a
    // larger one crossfades to a head at the new delay.
    static constexpr double rampSeconds = 0.025;
    static constexpr float maxBend = 0.06f;

    /** Sizes the line for 250 ms (plus 4 samples), sets the 25 ms ramp and resets with no delay. */
    void prepare (double sampleRate, int maxBlockSize);
    /** Clears the line; the delay setting stays. */
    void reset() noexcept;

    /** New target in milliseconds, clamped to 0 ... 150, reached in 25 ms. */
    void setDelayMs (float ms) noexcept;
    /** Sets the delay at once, without a ramp. */
    void snapDelayMs (float ms) noexcept;

    /** What counts as still audible in the line (the engine's sleep threshold). */
    void setAudibleLevel (float level) noexcept { audibleLevel = level; }
    /** True while the line holds a sample at or above the audible level that the delay, as it is
        or as it is moving to, will still read. */
    bool holdsAudible() const noexcept;

    /** Delays the first numSamples of the first numChannels (1 or 2) in place. */
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

private:
    LinearDelayLine line;
    float toSamples (float ms) const noexcept;

    ReadHeads heads; // in samples
    float targetMs = 0.0f;
    double sampleRate = 44100.0;
    int maxDelaySamples = 0;
    float audibleLevel = 0.001f;
};
} // namespace quarrick
