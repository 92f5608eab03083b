#pragma once

#include <array>
#include <atomic>
#include <vector>
#include <juce_dsp/juce_dsp.h>
#include "dsp/primitives/LinearDelayLine.h"
#include "dsp/primitives/OnePole.h"
#include "dsp/primitives/ReadHeads.h"
#include "dsp/simd/SimdBatch.h"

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

    /** The coefficients of a one-pole filter two frames a step: lanes 2 and 3 reach two frames back. */
    struct PairCoefficients
    {
        Lane gain, previousGain, pole;
    };

    static PairCoefficients pairCoefficients (float gain, float pole) noexcept
    {
        return { Lane (gain), Lane { 0.0f, 0.0f, pole * gain, pole * gain }, Lane { pole, pole, pole * pole, pole * pole } };
    }

    template <int a, int b, int c, int d>
    static QUARRICK_SIMD_INLINE Lane lanes (Lane x) noexcept
    {
        return xsimd::swizzle (x, xsimd::batch_constant<xsimd::batch<std::uint32_t, simd::Baseline>, a, b, c, d> {});
    }

    /** One pole on two frames (lanes 0, 1 and lanes 2, 3) from its output before them (lanes 0 and 1):
        each output waits on the one two frames earlier only, half the recurrence of a frame at a time.
        Alone, lanes 0 and 1 only, the frame's output becomes the memory. */
    template <bool alone>
    static QUARRICK_SIMD_INLINE Lane onePole (Lane x, const PairCoefficients& c, Lane& state) noexcept
    {
        const auto y = (c.gain * x + c.previousGain * lanes<0, 1, 0, 1> (x)) + c.pole * lanes<0, 1, 0, 1> (state);
        state = alone ? y : lanes<2, 3, 2, 3> (y);
        return y;
    }

    /** The feedback tone (110 Hz one-pole high-pass, then 5500 Hz one-pole low-pass) on both taps of
        two frames (lanes 0, 1 and 2, 3), or of one alone (lanes 0 and 1). */
    template <bool alone>
    QUARRICK_SIMD_INLINE Lane applyTone (Lane taps, Lane& low, Lane& high) const noexcept
    {
        return onePole<alone> (taps - onePole<alone> (taps, lowPair, low), highPair, high);
    }

    /** Per frame (lanes 0 and 1 with 0, 1 and 2, 3 with 2, 3): 0 exactly where both taps are 0. */
    static QUARRICK_SIMD_INLINE Lane frameLevels (Lane taps) noexcept
    {
        const auto a = xsimd::abs (taps);
        return a + lanes<1, 0, 3, 2> (a);
    }

    /** Two frames share a step where both are silent or neither is. */
    static QUARRICK_SIMD_INLINE bool pairable (Lane taps) noexcept
    {
        const auto sounding = frameLevels (taps) != Lane (0.0f);
        return xsimd::all (sounding) || xsimd::none (sounding);
    }

    /** The tone on one frame of both taps (lanes 0 and 1), in lanes 0 and 1. Frames pair up in order
        within each run of silent or of sounding frames, and the last of an odd run stands alone: which
        frames share a step depends only on the taps since a reset, never on the blocks, and silence
        before a sound cannot shift it. */
    QUARRICK_SIMD_INLINE Lane toneFrame (Lane taps, Lane& low, Lane& high) noexcept
    {
        const bool silent = frameLevels (taps).get (0) == 0.0f;
        if (toneWaiting)
        {
            toneWaiting = false;
            if (silent == toneFirstSilent)
            {
                const auto both = lanes<0, 2, 1, 3> (xsimd::zip_lo (toneFirst, taps)); // the first in lanes 0 and 1, this one in 2 and 3
                return lanes<2, 3, 2, 3> (applyTone<false> (both, low, high));
            }
            applyTone<true> (toneFirst, low, high);
        }
        toneWaiting = true;
        toneFirst = taps;
        toneFirstSilent = silent;
        auto l = low, h = high;
        return applyTone<true> (taps, l, h);
    }

    template <bool stereo>
    void processResting (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                         int numSamples, float width) noexcept;

    template <bool stereo, bool ramping>
    void processEachSample (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                            int numSamples, float width) noexcept;

    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    LinearDelayLine line;
    // The tone's one-pole filters, y = gain x + pole y, for the left and right taps side by side.
    PairCoefficients lowPair {}, highPair {};
    Lane lowState {}, highState {};
    Lane toneFirst {}; // while waiting, the first frame of a pair, its output already given
    bool toneWaiting = false, toneFirstSilent = false;
    Smoother feedbackSmoothed, mixSmoothed, pingPongSmoothed;
    ReadHeads delayHeads;
    int maxDelaySamples = 0;
    bool wideKernel = false;
    float audibleLevel = 0.001f;
};
} // namespace quarrick
