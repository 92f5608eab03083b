#pragma once

#include <juce_dsp/juce_dsp.h>
#include "dsp/primitives/ReadHeads.h"

namespace quarrick::reference
{
/** Short delay in front of the reverb; below one sample it crossfades into the delayed signal. */
class PreDelay
{
public:
    static constexpr float maxDelayMs = 150.0f;
    static constexpr double lineSeconds = 0.25;
    // A change arrives in 25 ms: a glide bending by at most 6 %, else a crossfade between heads.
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

    /** True while the line holds a sample at or above level that the delay will still read. */
    bool holdsAudible (float level) const noexcept;

    /** Delays the first numSamples of the first numChannels (1 or 2) in place. */
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

private:
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line;
    float toSamples (float ms) const noexcept;

    ReadHeads heads; // in samples
    float targetMs = 0.0f;
    double sampleRate = 44100.0;
    int maxDelaySamples = 0;
    float trackedLevel = 0.001f;
    long long writesSinceLoud = 1LL << 40;
};
} // namespace quarrick::reference
