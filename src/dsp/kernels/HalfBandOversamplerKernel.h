/*
 * Runs the 2x up- and down-sampling filters over one block, together with the fractional delay,
 * the DC blocker and an optional detector step. Each direction splits into a direct and a delayed
 * all-pass branch, held in lanes 0-1 and 2-3 of a quad. Channel samples pass through the up
 * sections into the sample array, while an earlier run of that array passes through the down
 * sections, is joined to one value per channel, delayed, DC-blocked and written back to the
 * channels. Filter memories are loaded into locals at the start and stored at the end, so
 * consecutive calls continue the same signal.
 */
#pragma once

#include <algorithm>
#include "HalfBandFilters.h"
#include "dsp/simd/SimdBatch.h"

namespace quarrick::kernels
{
namespace halfband
{
    /** One first-order all-pass section in JUCE's form, on every lane. */
    template <class V>
    QUARRICK_SIMD_INLINE V allpass (V x, V alpha, V& state) noexcept
    {
        // The output takes the old state before the next line replaces it. With alpha 0.5, state 0
        // and x = 1, y is 0.5 and the state becomes 0.75, which is the next output if x is then 0.
        // A zero alpha gives a plain one-sample delay.
        const auto y = alpha * x + state;
        state = x - alpha * y;
        return y;
    }

    template <class Q>
    QUARRICK_SIMD_INLINE Q load (const detail::FourLanes& v) noexcept
    {
        return Q::load_aligned (v.lane.data());
    }

    template <class Q>
    QUARRICK_SIMD_INLINE void store (Q x, detail::FourLanes& v) noexcept
    {
        x.store_aligned (v.lane.data());
    }
} // namespace halfband

/** Where both filters run, their first two sections share one eight-lane operation: the up-sampling
    lanes low, the down-sampling lanes high. */
template <class A, bool stereo, bool ducking>
void runHalfBandFilters (detail::HalfBandFilters& f, detail::FourLanes* samples, float* const* channels,
                         int downStart, int downCount, int upCount, detail::DcBlocker& dc,
                         const float* dry, DuckingDetector::Run* detector) noexcept
{
    using namespace halfband;
    using Q = simd::Quad<A>;
    using Filters = detail::HalfBandFilters;
    // The sections are unrolled by hand: two in the loops for both directions, plus the third
    // direct up section in finishUp. Other stage counts need the loops rewritten.
    static_assert (Filters::upDirectStages == 3 && Filters::upDelayedStages == 2);
    static_assert (Filters::downDirectStages == 2 && Filters::downDelayedStages == 2);

    auto* const left = channels[0];
    // In mono channels[1] is never read; lanes 1 and 3 just repeat the left input.
    auto* const right = stereo ? channels[1] : channels[0];

    const auto a0 = simd::join<A> (load<Q> (f.upAlpha[0]), load<Q> (f.downAlpha[0]));
    const auto a1 = simd::join<A> (load<Q> (f.upAlpha[1]), load<Q> (f.downAlpha[1]));
    auto s0 = simd::join<A> (load<Q> (f.upState[0]), load<Q> (f.downState[0]));
    auto s1 = simd::join<A> (load<Q> (f.upState[1]), load<Q> (f.downState[1]));
    const auto u2 = load<Q> (f.upAlpha[2]);
    auto us2 = load<Q> (f.upState[2]);
    using QuadArch = typename simd::QuadArchOf<A>::type;
    // A constant mask: one blend where the instruction set has it.
    constexpr auto directLanes = xsimd::batch_bool_constant<xsimd::batch<float, QuadArch>, true, true, false, false> {};

    // The tail runs on lanes 0 and 1 (channels 0 and 1); lanes 2 and 3 carry copies and are unused.
    auto last = load<Q> (f.lastDownsampled), thiranIn = load<Q> (f.thiranInput), thiranOut = load<Q> (f.thiranOutput);
    auto dcIn = Q { dc.previousInput[0], dc.previousInput[1], 0.0f, 0.0f };
    auto dcOut = Q { dc.previousOutput[0], dc.previousOutput[1], 0.0f, 0.0f };
    const auto alpha = f.thiranAlpha, r = dc.r;

    // Both branches take the same input sample; their two outputs become the two samples at the
    // doubled rate.
    const auto upInput = [&] (int i) noexcept { return Q { left[i], right[i], left[i], right[i] }; };

    // The detector's short recurrence rides in the slack of the filters'; a local copy, since the
    // stores below could alias it.
    DuckingDetector::Run duck {};
    if constexpr (ducking)
        duck = *detector;
    // Called once per up-sampled index, in rising order across the loops. Without ducking, neither
    // dry nor detector is dereferenced.
    const auto follow = [&] (int i) noexcept {
        if constexpr (ducking)
            duck.step (i, dry[i]);
    };

    const auto finishUp = [&] (int i, Q x) noexcept {
        const auto direct = allpass (x, u2, us2); // the delayed branch ends one section earlier
        store (xsimd::select (directLanes, direct, x), samples[i]);
    };

    // Expects x after both down sections, and must run in sample order because it advances last,
    // the delay and the DC blocker.
    const auto finishDown = [&] (int i, Q x) noexcept {
        // The direct branch's output joins the delayed branch's output of the previous sample.
        const auto delayed = xsimd::swizzle (last, xsimd::batch_constant<xsimd::batch<std::uint32_t, typename simd::QuadArchOf<A>::type>, 2, 3, 2, 3> {});
        // Replaced only after the swizzle above has taken the previous delayed outputs.
        last = x;
        // Each all-pass branch passes a constant at unity gain, so halving the sum keeps the
        // level: 0.8 from both branches gives 0.8.
        const auto joined = (delayed + x) * 0.5f;
        const auto previous = thiranIn;
        thiranIn = joined;
        // First-order all-pass: previous input plus alpha times (current input minus previous
        // output). With alpha 0 it is exactly a one-sample delay.
        thiranOut = previous + alpha * (joined - thiranOut);
        // A constant input cancels in the difference and what remains decays by r: from zero
        // memories, a steady 1 with r = 0.999 gives 1, 0.999, 0.998001.
        const auto blocked = thiranOut - dcIn + r * dcOut;
        dcIn = thiranOut;
        dcOut = blocked;
        alignas (16) float out[4];
        blocked.store_aligned (out);
        left[i] = out[0];
        if constexpr (stereo)
            right[i] = out[1];
    };

    const auto shaped = [samples] (int i) noexcept { return load<Q> (samples[i]); };

    // Down-sampling reads a run that is already shaped and writes where up-sampling has read.
    const int upStart = downStart + downCount;
    // With downCount 32 and upCount 20, 20 steps run joined and the last 12 run down-sampling
    // alone. At most one of the two remainder loops below runs.
    const int both = std::min (downCount, upCount);
    for (int i = 0; i < both; ++i)
    {
        // The indices never collide: up-sampling works from upStart on, down-sampling stays below
        // it, in both the channels and the sample array.
        auto x = simd::join<A> (upInput (upStart + i), shaped (downStart + i));
        x = allpass (x, a0, s0);
        x = allpass (x, a1, s1);
        finishUp (upStart + i, simd::lowHalf<A> (x));
        finishDown (downStart + i, simd::highHalf<A> (x));
        follow (upStart + i);
    }

    if (both < upCount)
    {
        const auto ua0 = simd::lowHalf<A> (a0), ua1 = simd::lowHalf<A> (a1);
        auto us0 = simd::lowHalf<A> (s0), us1 = simd::lowHalf<A> (s1);
        for (int i = both; i < upCount; ++i)
        {
            auto x = allpass (upInput (upStart + i), ua0, us0);
            x = allpass (x, ua1, us1);
            finishUp (upStart + i, x);
            follow (upStart + i);
        }
        // Only the up half has advanced; the down half is put back unchanged so the final stores
        // can split both registers the same way.
        s0 = simd::join<A> (us0, simd::highHalf<A> (s0));
        s1 = simd::join<A> (us1, simd::highHalf<A> (s1));
    }

    if (both < downCount)
    {
        const auto da0 = simd::highHalf<A> (a0), da1 = simd::highHalf<A> (a1);
        auto ds0 = simd::highHalf<A> (s0), ds1 = simd::highHalf<A> (s1);
        for (int i = both; i < downCount; ++i)
        {
            auto x = allpass (shaped (downStart + i), da0, ds0);
            x = allpass (x, da1, ds1);
            finishDown (downStart + i, x);
        }
        // The mirror case: the up half keeps the state the joint loop left.
        s0 = simd::join<A> (simd::lowHalf<A> (s0), ds0);
        s1 = simd::join<A> (simd::lowHalf<A> (s1), ds1);
    }

    if constexpr (ducking)
        *detector = duck;

    store (simd::lowHalf<A> (s0), f.upState[0]);
    store (simd::lowHalf<A> (s1), f.upState[1]);
    store (us2, f.upState[2]);
    store (simd::highHalf<A> (s0), f.downState[0]);
    store (simd::highHalf<A> (s1), f.downState[1]);
    store (last, f.lastDownsampled);
    store (thiranIn, f.thiranInput);
    store (thiranOut, f.thiranOutput);
    alignas (16) float in[4], out[4];
    dcIn.store_aligned (in);
    dcOut.store_aligned (out);
    dc.previousInput[0] = in[0];
    dc.previousOutput[0] = out[0];
    // In mono the second channel's DC memory keeps its old values, since lane 1 holds no separate
    // channel.
    if constexpr (stereo)
    {
        dc.previousInput[1] = in[1];
        dc.previousOutput[1] = out[1];
    }
}
} // namespace quarrick::kernels

// Every variant of the kernel for instruction set A, for the file compiled with A's flags.
#define QUARRICK_HALF_BAND_KERNELS(A)                                                                                           \
 template void runHalfBandFilters<A, true, false> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int,  \
                                                   detail::DcBlocker&, const float*, DuckingDetector::Run*) noexcept;           \
 template void runHalfBandFilters<A, true, true> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int,   \
                                                  detail::DcBlocker&, const float*, DuckingDetector::Run*) noexcept;            \
 template void runHalfBandFilters<A, false, false> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, \
                                                    detail::DcBlocker&, const float*, DuckingDetector::Run*) noexcept;          \
 template void runHalfBandFilters<A, false, true> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int,  \
                                                   detail::DcBlocker&, const float*, DuckingDetector::Run*) noexcept;
