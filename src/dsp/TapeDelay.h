#pragma once

#include <array>
#include <atomic>
#include <vector>
#include <juce_dsp/juce_dsp.h>
#include "LinearDelayLine.h"
#include "OnePole.h"
#include "ReadHeads.h"
#include "SimdBatch.h"

namespace quarrick
{
/** Tempo-synchronised stereo echo with a toned, saturating feedback loop, cross-feed and ping-pong. */
class TapeDelay
{
public:
    static constexpr double maxDelaySeconds = 20.0;
    // A new time is reached in 40 ms: by a glide that bends the echo by at most a semitone (a tempo
    // drift or ramp), else by a crossfade to a head at the new time (divisions, programs, tempo jumps).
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

    /** Delay for a "delaySync" raw value (index 0 to 8) at a tempo, limited to 1 ... maxDelaySamples - 2. */
    static float computeDelaySamples (float syncIndex, double bpm, double sampleRate, int maxDelaySamples) noexcept;

    struct Targets
    {
        float delaySamples = 1.0f, feedback = 0.0f, mix = 0.0f, pingPong = 0.0f;
    };

    /** New ramp targets: delay time in 40 ms (a glide or a crossfade), the others over 20 ms. */
    void setTargets (const Targets& targets) noexcept;
    /** Sets every control at once (no ramp), and the line's delay to the delay time. */
    void snapTargets (const Targets& targets) noexcept;

    /** The delay the line reads at, in samples, as of the last processed sample (while crossfading,
        the oldest head). */
    float getCurrentDelaySamples() const noexcept { return line.getDelay(); }
    /** The heads as of the last processed sample. */
    const ReadHeads& getReadHeads() const noexcept { return delayHeads; }

    /** What counts as still audible in the line (the engine's sleep threshold). */
    void setAudibleLevel (float level) noexcept { audibleLevel = level; }
    /** True while the line holds a sample at or above the audible level that the delay, as it is
        or as it is moving to, will still read. Costs nothing: processing keeps track. */
    bool holdsAudible() const noexcept;

    /** Reads driven, writes the echo (already scaled by the mix) to output. Width is read once per block:
        a concurrent change lands at a block boundary instead of inside the block. */
    void process (const juce::AudioBuffer<float>& driven, juce::AudioBuffer<float>& output,
                  int numChannels, int numSamples, const std::atomic<float>& width) noexcept;

private:
    using Lane = simd::Floats<simd::Baseline>;

    /** The feedback tone on both taps (lanes 0 and 1): 110 Hz one-pole high-pass, then 5500 Hz one-pole low-pass. */
    QUARRICK_SIMD_INLINE Lane applyTone (Lane taps, Lane& low, Lane& high) const noexcept
    {
        low = lowGain * taps + lowPole * low;
        high = highGain * (taps - low) + highPole * high;
        return high;
    }

    template <bool stereo>
    void processResting (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                         int numSamples, float width) noexcept;

    template <bool stereo, bool ramping>
    void processEachSample (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                            int numSamples, float width) noexcept;

    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    LinearDelayLine line;
    // One-pole records y = gain x + pole y for the left and right taps, side by side.
    Lane lowGain {}, lowPole {}, highGain {}, highPole {};
    Lane lowState {}, highState {};
    Smoother feedbackSmoothed, mixSmoothed, pingPongSmoothed;
    ReadHeads delayHeads;
    int maxDelaySamples = 0;
    bool wideKernel = false;
    float audibleLevel = 0.001f;
};
} // namespace quarrick
