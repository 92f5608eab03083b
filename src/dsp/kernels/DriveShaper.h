#pragma once

#include <array>
#include "dsp/simd/BatchMath.h"

namespace quarrick
{
/** tanh as expm1 (2|x|) / (expm1 (2|x|) + 2) with the sign of x: one polynomial and one division for
    every argument, where fastmath::tanh evaluates a series and an exponential and picks one. Within a
    few float ulps of the standard function (tests/dsp/stages/DriveStageTests.cpp measures the bound);
    exactly +-1 beyond +-10, and exactly 0 at 0. */
template <class A, std::size_t n>
QUARRICK_SIMD_INLINE void tanhViaExpm1 (std::array<simd::Floats<A>, n>& x) noexcept
{
    using V = simd::Floats<A>;
    using I = simd::Ints<A>;
    // Each step runs on all n batches before the next: n independent chains side by side in the
    // instruction stream, which one batch's long chain alone leaves the core waiting on.
    const auto each = [] (auto&& step) {
        for (std::size_t j = 0; j < n; ++j)
            step (j);
    };
    std::array<V, n> r, r2, q;
    std::array<I, n> k;
    each ([&] (std::size_t j) {
        const auto a = xsimd::min (xsimd::abs (x[j]), V (10.0f));
        const auto y = a + a;
        // y = k ln 2 + r with |r| <= ln 2 / 2 (Cody-Waite), e^r - 1 by its degree-7 Taylor
        // polynomial, evaluated in pairs (Estrin) rather than one term after another.
        k[j] = simd::truncateToInt (y * 1.44269504f + 0.5f);
        const auto kf = simd::toFloat (k[j]);
        r[j] = (y - kf * 0.693145752f) - kf * 1.42860677e-6f;
    });
    each ([&] (std::size_t j) {
        r2[j] = r[j] * r[j];
        const auto p01 = r[j] * (1.0f / 6.0f) + 0.5f;
        const auto p23 = r[j] * (1.0f / 120.0f) + 1.0f / 24.0f;
        const auto p45 = r[j] * (1.0f / 5040.0f) + 1.0f / 720.0f;
        q[j] = (p45 * r2[j] + p23) * r2[j] + p01;
    });
    each ([&] (std::size_t j) {
        const auto expm1R = r2[j] * q[j] + r[j];
        // e^y - 1 = 2^k (e^r - 1) + (2^k - 1): both terms exact or nearly so, no cancellation near 0.
        const auto scale = simd::asFloats ((k[j] + 127) << 23);
        const auto expm1Y = scale * expm1R + (scale - 1.0f);
        x[j] = fastmath::detail::withSignOf (expm1Y / (expm1Y + 2.0f), x[j]);
    });
}

/** tanh as expm1 (2|x|) / (expm1 (2|x|) + 2) with the sign of x: one polynomial and one division for
    every argument, where fastmath::tanh evaluates a series and an exponential and picks one. Within a
    few float ulps of the standard function (tests/dsp/stages/DriveStageTests.cpp measures the bound);
    exactly +-1 beyond +-10, and exactly 0 at 0. */
template <class A>
QUARRICK_SIMD_INLINE simd::Floats<A> tanhViaExpm1 (simd::Floats<A> x) noexcept
{
    std::array<simd::Floats<A>, 1> one { x };
    tanhViaExpm1<A, 1> (one);
    return one[0];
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

    /** The shaper on n batches at once, each lane as operator() computes it. */
    template <class A, std::size_t n>
    QUARRICK_SIMD_INLINE void shape (std::array<simd::Floats<A>, n>& x) const noexcept
    {
        for (auto& v : x)
            v = preGain * v + bias;
        tanhViaExpm1<A, n> (x);
        for (auto& v : x)
            v = (v - offset) * postGain;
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
