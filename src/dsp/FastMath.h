#pragma once

#include <cmath>
#include <cstdint>

// Branch-free tanh, exp and sin/cos on four floats at once, within a few float ulps of the standard
// functions (tests/dsp/FastMathTests.cpp measures the bounds). Built on the GCC/Clang vector
// extension, which maps to SSE2 on x86-64 and NEON on arm64 and needs no wider instructions.
namespace quarrick::fastmath
{
typedef float Float4 __attribute__ ((vector_size (16)));
typedef std::int32_t Int4 __attribute__ ((vector_size (16)));

inline Float4 broadcast (float x) noexcept { return Float4 { x, x, x, x }; }

/** Lanes of a where the mask is set, else lanes of b. */
inline Float4 select (Int4 mask, Float4 a, Float4 b) noexcept
{
    return (Float4) ((mask & (Int4) a) | (~mask & (Int4) b));
}

inline Float4 abs (Float4 x) noexcept { return (Float4) ((Int4) x & 0x7fffffff); }
inline Float4 min (Float4 a, Float4 b) noexcept { return select (a < b, a, b); }
inline Float4 max (Float4 a, Float4 b) noexcept { return select (a > b, a, b); }
inline Int4 truncateToInt (Float4 x) noexcept { return __builtin_convertvector (x, Int4); }
inline Float4 toFloat (Int4 x) noexcept { return __builtin_convertvector (x, Float4); }

/** e^y for 0 <= y <= 87: Cody-Waite reduction by ln 2 and a degree-7 Taylor polynomial. */
inline Float4 expNonNegative (Float4 y) noexcept
{
    const auto k = truncateToInt (y * 1.44269504f + 0.5f);
    const auto kf = toFloat (k);
    const auto r = (y - kf * 0.693145752f) - kf * 1.42860677e-6f; // |r| <= ln 2 / 2
    auto p = broadcast (1.0f / 5040.0f);
    p = p * r + 1.0f / 720.0f;
    p = p * r + 1.0f / 120.0f;
    p = p * r + 1.0f / 24.0f;
    p = p * r + 1.0f / 6.0f;
    p = p * r + 0.5f;
    p = p * r + 1.0f;
    p = p * r + 1.0f;
    return p * (Float4) ((k + 127) << 23);
}

/** tanh: the odd Taylor series below 0.4, 1 - 2 / (e^2|x| + 1) above; exactly +-1 beyond +-10. */
inline Float4 tanh (Float4 x) noexcept
{
    const auto a = min (abs (x), broadcast (10.0f));
    const auto a2 = a * a;

    auto series = broadcast (21844.0f / 6081075.0f);
    series = series * a2 - 1382.0f / 155925.0f;
    series = series * a2 + 62.0f / 2835.0f;
    series = series * a2 - 17.0f / 315.0f;
    series = series * a2 + 2.0f / 15.0f;
    series = series * a2 - 1.0f / 3.0f;
    series = (series * a2) * a + a;

    const auto viaExp = 1.0f - 2.0f / (expNonNegative (2.0f * a) + 1.0f);
    const auto magnitude = select (a < 0.4f, series, viaExp);
    return (Float4) ((Int4) magnitude | ((Int4) x & (std::int32_t) 0x80000000));
}

inline float tanh (float x) noexcept { return tanh (broadcast (x))[0]; }

/** sin and cos of 0 <= x <= 8: quadrant reduction in double, degree 9 and 10 Taylor polynomials. */
inline void sinCos (Float4 x, Float4& sinOut, Float4& cosOut) noexcept
{
    typedef double Double2 __attribute__ ((vector_size (16)));
    constexpr double halfPi = 1.5707963267948966;

    const auto quadrant = truncateToInt (x * 0.636619772f + 0.5f);
    const auto q = toFloat (quadrant);
    const Double2 low = Double2 { x[0], x[1] } - Double2 { q[0], q[1] } * halfPi;
    const Double2 high = Double2 { x[2], x[3] } - Double2 { q[2], q[3] } * halfPi;
    const auto r = Float4 { (float) low[0], (float) low[1], (float) high[0], (float) high[1] };
    const auto r2 = r * r;

    auto s = broadcast (1.0f / 362880.0f);
    s = s * r2 - 1.0f / 5040.0f;
    s = s * r2 + 1.0f / 120.0f;
    s = s * r2 - 1.0f / 6.0f;
    s = (s * r2) * r + r;

    auto c = broadcast (-1.0f / 3628800.0f);
    c = c * r2 + 1.0f / 40320.0f;
    c = c * r2 - 1.0f / 720.0f;
    c = c * r2 + 1.0f / 24.0f;
    c = c * r2 - 0.5f;
    c = c * r2 + 1.0f;

    // x = quadrant * pi/2 + r: rotate (sin r, cos r) by whole quarter turns.
    const auto odd = (quadrant & 1) != 0;
    const auto sinPart = select (odd, c, s);
    const auto cosPart = select (odd, s, c);
    const auto sinSign = (quadrant & 2) << 30;
    const auto cosSign = ((quadrant + 1) & 2) << 30;
    sinOut = (Float4) ((Int4) sinPart ^ sinSign);
    cosOut = (Float4) ((Int4) cosPart ^ cosSign);
}
} // namespace quarrick::fastmath
