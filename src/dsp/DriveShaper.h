#pragma once

#include "BatchMath.h"

namespace quarrick
{
/** tanh as expm1 (2|x|) / (expm1 (2|x|) + 2) with the sign of x: one polynomial and one division for
    every argument, where fastmath::tanh evaluates a series and an exponential and picks one. Within a
    few float ulps of the standard function (tests/dsp/DriveStageTests.cpp measures the bound);
    exactly +-1 beyond +-10, and exactly 0 at 0. */
template <class A>
QUARRICK_SIMD_INLINE simd::Floats<A> tanhViaExpm1 (simd::Floats<A> x) noexcept
{
    using V = simd::Floats<A>;
    const auto a = xsimd::min (xsimd::abs (x), V (10.0f));
    const auto y = a + a;

    // y = k ln 2 + r with |r| <= ln 2 / 2 (Cody-Waite), e^r - 1 by its degree-7 Taylor polynomial,
    // evaluated in pairs (Estrin) rather than one term after another: the loop waits on latency.
    const auto k = simd::truncateToInt (y * 1.44269504f + 0.5f);
    const auto kf = simd::toFloat (k);
    const auto r = (y - kf * 0.693145752f) - kf * 1.42860677e-6f;
    const auto r2 = r * r;
    const auto p01 = r * (1.0f / 6.0f) + 0.5f;
    const auto p23 = r * (1.0f / 120.0f) + 1.0f / 24.0f;
    const auto p45 = r * (1.0f / 5040.0f) + 1.0f / 720.0f;
    const auto q = (p45 * r2 + p23) * r2 + p01;
    const auto expm1R = r2 * q + r;

    // e^y - 1 = 2^k (e^r - 1) + (2^k - 1): both terms exact or nearly so, no cancellation near 0.
    const auto scale = simd::asFloats ((k + 127) << 23);
    const auto expm1Y = scale * expm1R + (scale - 1.0f);
    const auto magnitude = expm1Y / (expm1Y + 2.0f);
    return fastmath::detail::withSignOf (magnitude, x);
}

/** The drive's waveshaper for one drive amount d: (tanh (pre-gain x + bias) - tanh (bias)) x post-gain. */
struct DriveShaper
{
    float preGain = 1.0f, bias = 0.0f, offset = 0.0f, postGain = 1.0f;

    static DriveShaper forDrive (float d) noexcept
    {
        DriveShaper s;
        s.preGain = 1.0f + 2.5f * d;
        s.bias = 0.18f * d;
        s.postGain = 1.0f / (1.0f + 0.65f * d);
        // Subtracting tanh(bias), computed exactly as the samples are, keeps silence at exactly 0.
        s.offset = tanhViaExpm1 (simd::Floats<simd::Baseline> (s.bias)).get (0);
        return s;
    }

    template <class A>
    QUARRICK_SIMD_INLINE simd::Floats<A> operator() (simd::Floats<A> x) const noexcept
    {
        return (tanhViaExpm1 (preGain * x + bias) - offset) * postGain;
    }
};

namespace kernels
{
    /** The waveshaper on `count` samples in place; count is a multiple of 4. Compiled per
        instruction set (DriveShaperSse2.cpp, DriveShaperAvx2.cpp). */
    template <class A>
    void shapeDrive (float* data, int count, const DriveShaper& shaper) noexcept;
} // namespace kernels
} // namespace quarrick
