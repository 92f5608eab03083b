#pragma once

#include <array>
#include "dsp/stages/DuckingDetector.h"

namespace quarrick
{
namespace detail
{
    /** Four lanes in memory, aligned for a four-lane batch of any instruction set. */
    struct alignas (16) FourLanes
    {
        std::array<float, 4> lane {};
    };

    /** The half-band filters' coefficients and memories, four lanes each: channel 0 and 1 of the
        direct branch, then of the delayed branch. The up filter's last direct section has no delayed
        partner: its delayed lanes carry a zero coefficient and are unused. */
    struct HalfBandFilters
    {
        // JUCE's designs for a first 2x stage with maximum quality off have these many all-pass sections.
        static constexpr int upDirectStages = 3, upDelayedStages = 2;
        static constexpr int downDirectStages = 2, downDelayedStages = 2;

        std::array<FourLanes, upDirectStages> upAlpha {}, upState {};
        std::array<FourLanes, downDirectStages> downAlpha {}, downState {};
        FourLanes lastDownsampled {}; // lanes 2 and 3: the delayed branch's outputs, due with the next sample

        // The fractional delay that makes the total latency whole (a Thiran all-pass): its last input
        // and output, channels in lanes 0 and 1.
        FourLanes thiranInput {}, thiranOutput {};
        float thiranAlpha = 0.0f;
    };

    /** A first-order DC blocker per channel on the down-sampled output: y = x - previous x + r previous y. */
    struct DcBlocker
    {
        float r = 0.999f;
        std::array<float, 2> previousInput {}, previousOutput {};

        void reset() noexcept
        {
            previousInput.fill (0.0f);
            previousOutput.fill (0.0f);
        }
    };
} // namespace detail

namespace kernels
{
    /** Down-samples [downStart, downStart + downCount) of `samples` into the channels, through the DC
        blocker, while up-sampling the upCount channel samples that follow into `samples`; with
        ducking, steps the detector through the same upCount samples of dry. Compiled per instruction set
        (HalfBandOversamplerSse2.cpp, HalfBandOversamplerAvx2.cpp). */
    template <class A, bool stereo, bool ducking>
    void runHalfBandFilters (detail::HalfBandFilters& f, detail::FourLanes* samples, float* const* channels,
                             int downStart, int downCount, int upCount, detail::DcBlocker& dc,
                             const float* dry, DuckingDetector::Run* detector) noexcept;
} // namespace kernels
} // namespace quarrick
