/*
 * Shapes one or two channels in place as level * tanh (drive * x): a first pass finds the peak
 * over both, which picks the tanh variant the second pass uses.
 */
#pragma once

#include "dsp/simd/BatchMath.h"
#include "TapeSaturator.h"

namespace quarrick::kernels
{
template <class A>
void saturateTape (float* left, float* right, int count, float drive, float level) noexcept
{
    using V = simd::Floats<A>;
    constexpr int width = (int) V::size;

    // Where every argument is below the series limit, the series alone gives the same bits.
    auto peak = V (0.0f);
    // Runs whole batches, so each buffer must extend to count rounded up to a multiple of width: 5
    // samples at width 4 touch 8.
    for (int j = 0; j < count; j += width)
    {
        peak = xsimd::max (peak, xsimd::abs (V::load_unaligned (left + j)));
        if (right != nullptr)
            peak = xsimd::max (peak, xsimd::abs (V::load_unaligned (right + j)));
    }
    alignas (64) float lanes[width];
    peak.store_aligned (lanes);
    float largest = 0.0f;
    for (int k = 0; k < width; ++k)
        largest = lanes[k] > largest ? lanes[k] : largest;
    // For drive of 0 or more: at drive 2, a peak of 0.15 gives 0.3 and takes the series, 0.25
    // gives 0.5 and takes the full tanh.
    const bool small = drive * largest < fastmath::tanhSeriesLimit;

    const auto saturate = [count, drive, level, small] (float* data) noexcept {
        for (int j = 0; j < count; j += width)
        {
            const auto x = drive * V::load_unaligned (data + j);
            (level * (small ? fastmath::tanhOfSmall (x) : fastmath::tanh (x))).store_unaligned (data + j);
        }
    };
    saturate (left);
    if (right != nullptr)
        saturate (right);
}
} // namespace quarrick::kernels
