#pragma once

#include <array>
#include <atomic>
#include <juce_dsp/juce_dsp.h>
#include "dsp/primitives/OnePole.h"
#include "dsp/primitives/ReadHeads.h"
#include "dsp/stages/TapeDelay.h"

namespace quarrick::reference
{
/** Tempo-synchronised stereo echo with a toned, saturating feedback loop, cross-feed and ping-pong. */
class TapeDelay
{
public:
    static constexpr double maxDelaySeconds = 20.0;
    // A new time is reached in 40 ms: a glide bending by at most 6 %, else a crossfade between heads.
    static constexpr double delayTimeRampSeconds = 0.04;
    static constexpr float delayTimeMaxBend = 0.06f;
    static constexpr double controlRampSeconds = 0.02;
    static constexpr float lowToneHz = 110.0f;
    static constexpr float highToneHz = 5500.0f;

    /** Sizes the line for 20 seconds at this rate and sets the tone filters and ramp lengths. */
    void prepare (double sampleRate, int maxBlockSize);
    /** Clears the line and the tone filter states. */
    void reset() noexcept;

    /** Capacity of the line: ceil(20 x rate) samples. */
    int getMaxDelaySamples() const noexcept { return maxDelaySamples; }

    using Targets = quarrick::TapeDelay::Targets;

    /** New ramp targets: delay time over 40 ms, the others over 20 ms. */
    void setTargets (const Targets& targets) noexcept;
    /** Sets every control at once (no ramp), and the line's delay to the delay time. */
    void snapTargets (const Targets& targets) noexcept;

    /** The delay the line reads at, in samples, as of the last processed sample. */
    float getCurrentDelaySamples() const noexcept { return line.getDelay(); }

    /** True while the line holds a sample at or above level that the delay, as it is or as it is
        moving to, will still read. */
    bool holdsAudible (float level) const noexcept;

    /** Reads driven, writes the echo (already scaled by the mix) to output. Width is read once per sample. */
    void process (const juce::AudioBuffer<float>& driven, juce::AudioBuffer<float>& output,
                  int numChannels, int numSamples, const std::atomic<float>& width) noexcept;

private:
    float applyTone (size_t channel, float tap) noexcept;

    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line;
    std::array<OnePole, 2> lowTone {}, highTone {};
    Smoother feedbackSmoothed, mixSmoothed, pingPongSmoothed;
    ReadHeads delayHeads;
    int maxDelaySamples = 0;
    // Samples written since the last one at or above the level, checked sample by sample.
    float trackedLevel = 0.001f;
    long long writesSinceLoud = 1LL << 40;
};
} // namespace quarrick::reference
