#pragma once

#include "SimdBatch.h"

// Branch-free tanh, exp and sin/cos on a batch of floats, within a few float ulps of the standard
// functions (tests/dsp/simd/FastMathTests.cpp measures the bounds). Our own polynomials rather than
// xsimd's: the same operations in the same order on every instruction set, so the kernels agree to
// the bit. No FMA: contracting a * b + c would change results in the feedback loops.
namespace quarrick::fastmath
{
using simd::Floats;
using simd::Ints;

/** e^y for 0 <= y <= 87: Cody-Waite reduction by ln 2 and a degree-7 Taylor polynomial. */
template <class A>
QUARRICK_SIMD_INLINE Floats<A> expNonNegative (Floats<A> y) noexcept
{
    const auto k = simd::truncateToInt (y * 1.44269504f + 0.5f);
    const auto kf = simd::toFloat (k);
    const auto r = (y - kf * 0.693145752f) - kf * 1.42860677e-6f; // |r| <= ln 2 / 2
    auto p = Floats<A> (1.0f / 5040.0f);
    p = p * r + 1.0f / 720.0f;
    p = p * r + 1.0f / 120.0f;
    p = p * r + 1.0f / 24.0f;
    p = p * r + 1.0f / 6.0f;
    p = p * r + 0.5f;
    p = p * r + 1.0f;
    p = p * r + 1.0f;
    return p * simd::asFloats ((k + 127) << 23);
}

/** Below this magnitude tanh is its odd Taylor series alone. */
constexpr float tanhSeriesLimit = 0.4f;

namespace detail
{
    template <class A>
    QUARRICK_SIMD_INLINE Floats<A> tanhSeries (Floats<A> a, Floats<A> a2) noexcept
    {
        auto series = Floats<A> (21844.0f / 6081075.0f);
        series = series * a2 - 1382.0f / 155925.0f;
        series = series * a2 + 62.0f / 2835.0f;
        series = series * a2 - 17.0f / 315.0f;
        series = series * a2 + 2.0f / 15.0f;
        series = series * a2 - 1.0f / 3.0f;
        return (series * a2) * a + a;
    }

    template <class A>
    QUARRICK_SIMD_INLINE Floats<A> withSignOf (Floats<A> magnitude, Floats<A> x) noexcept
    {
        return magnitude | (x & Floats<A> (-0.0f));
    }

    // x - q pi/2 in double precision, rounded to float: exact enough for any phase up to 8.
    constexpr double halfPi = 1.5707963267948966;

    template <class A>
    QUARRICK_SIMD_INLINE Floats<A> reduceQuadrant (Floats<A> x, Floats<A> q) noexcept
    {
        return simd::subtractProductInDouble (x, q, halfPi, A {});
    }
} // namespace detail

/** tanh: the odd Taylor series below 0.4, 1 - 2 / (e^2|x| + 1) above; exactly +-1 beyond +-10. */
template <class A>
QUARRICK_SIMD_INLINE Floats<A> tanh (Floats<A> x) noexcept
{
    const auto a = xsimd::min (xsimd::abs (x), Floats<A> (10.0f));
    const auto a2 = a * a;
    const auto series = detail::tanhSeries (a, a2);
    const auto viaExp = 1.0f - 2.0f / (expNonNegative (2.0f * a) + 1.0f);
    return detail::withSignOf (xsimd::select (a < tanhSeriesLimit, series, viaExp), x);
}

/** tanh for |x| < tanhSeriesLimit only, bit for bit what tanh gives there, at a third of the cost. */
template <class A>
QUARRICK_SIMD_INLINE Floats<A> tanhOfSmall (Floats<A> x) noexcept
{
    // The series is odd and rounding symmetric: taken of x itself it gives the bits that the series
    // of |x| with x's sign gives.
    return detail::tanhSeries (x, x * x);
}

/** sin and cos of 0 <= x <= 8: quadrant reduction in double, degree 9 and 10 Taylor polynomials. */
template <class A>
QUARRICK_SIMD_INLINE void sinCos (Floats<A> x, Floats<A>& sinOut, Floats<A>& cosOut) noexcept
{
    const auto quadrant = simd::truncateToInt (x * 0.636619772f + 0.5f);
    const auto r = detail::reduceQuadrant<A> (x, simd::toFloat (quadrant));
    const auto r2 = r * r;

    auto s = Floats<A> (1.0f / 362880.0f);
    s = s * r2 - 1.0f / 5040.0f;
    s = s * r2 + 1.0f / 120.0f;
    s = s * r2 - 1.0f / 6.0f;
    s = (s * r2) * r + r;

    auto c = Floats<A> (-1.0f / 3628800.0f);
    c = c * r2 + 1.0f / 40320.0f;
    c = c * r2 - 1.0f / 720.0f;
    c = c * r2 + 1.0f / 24.0f;
    c = c * r2 - 0.5f;
    c = c * r2 + 1.0f;

    // x = quadrant * pi/2 + r: rotate (sin r, cos r) by whole quarter turns.
    const auto odd = -(quadrant & 1);
    const auto sinPart = simd::selectBits (odd, c, s);
    const auto cosPart = simd::selectBits (odd, s, c);
    const auto sinSign = (quadrant & 2) << 30;
    const auto cosSign = ((quadrant + 1) & 2) << 30;
    sinOut = simd::asFloats (simd::asInts (sinPart) ^ sinSign);
    cosOut = simd::asFloats (simd::asInts (cosPart) ^ cosSign);
}

// The same on eight lanes, batch by batch.
template <class A>
QUARRICK_SIMD_INLINE simd::Lanes8<A> tanh (const simd::Lanes8<A>& x) noexcept
{
    return simd::Lanes8<A>::map ([] (Floats<A> v) { return tanh (v); }, x);
}
template <class A>
QUARRICK_SIMD_INLINE simd::Lanes8<A> tanhOfSmall (const simd::Lanes8<A>& x) noexcept
{
    return simd::Lanes8<A>::map ([] (Floats<A> v) { return tanhOfSmall (v); }, x);
}
} // namespace quarrick::fastmath
