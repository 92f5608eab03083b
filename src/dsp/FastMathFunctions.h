// The fast maths functions, included by FastMath.h into quarrick::fastmath and by AVX2 kernels into
// their own namespace; expects the vector types of FastMath.h to be visible. No include guard.

template <typename V = Float4>
QUARRICK_VECTOR_INLINE V broadcast (float x) noexcept
{
    // Spelled out: GCC builds "x - V {}" lane by lane inside loops instead of one broadcast.
    if constexpr (sizeof (V) == sizeof (Float8))
        return V { x, x, x, x, x, x, x, x };
    else
        return V { x, x, x, x };
}

/** Lanes of a where the mask is set, else lanes of b. */
template <typename V, typename I>
QUARRICK_VECTOR_INLINE V select (I mask, V a, V b) noexcept
{
    return (V) ((mask & (I) a) | (~mask & (I) b));
}

template <typename V> QUARRICK_VECTOR_INLINE V abs (V x) noexcept { return (V) ((IntFor<V>) x & 0x7fffffff); }
template <typename V> QUARRICK_VECTOR_INLINE V min (V a, V b) noexcept { return select (a < b, a, b); }
template <typename V> QUARRICK_VECTOR_INLINE V max (V a, V b) noexcept { return select (a > b, a, b); }
template <typename V> QUARRICK_VECTOR_INLINE IntFor<V> truncateToInt (V x) noexcept { return __builtin_convertvector (x, IntFor<V>); }
QUARRICK_VECTOR_INLINE Float4 toFloat (Int4 x) noexcept { return __builtin_convertvector (x, Float4); }
QUARRICK_VECTOR_INLINE Float8 toFloat (Int8 x) noexcept { return __builtin_convertvector (x, Float8); }

/** e^y for 0 <= y <= 87: Cody-Waite reduction by ln 2 and a degree-7 Taylor polynomial. */
template <typename V>
QUARRICK_VECTOR_INLINE V expNonNegative (V y) noexcept
{
    const auto k = truncateToInt (y * 1.44269504f + 0.5f);
    const auto kf = toFloat (k);
    const auto r = (y - kf * 0.693145752f) - kf * 1.42860677e-6f; // |r| <= ln 2 / 2
    auto p = broadcast<V> (1.0f / 5040.0f);
    p = p * r + 1.0f / 720.0f;
    p = p * r + 1.0f / 120.0f;
    p = p * r + 1.0f / 24.0f;
    p = p * r + 1.0f / 6.0f;
    p = p * r + 0.5f;
    p = p * r + 1.0f;
    p = p * r + 1.0f;
    return p * (V) ((k + 127) << 23);
}

/** Below this magnitude tanh is its odd Taylor series alone. */
constexpr float tanhSeriesLimit = 0.4f;

namespace detail
{
    template <typename V>
    QUARRICK_VECTOR_INLINE V tanhSeries (V a, V a2) noexcept
    {
        auto series = broadcast<V> (21844.0f / 6081075.0f);
        series = series * a2 - 1382.0f / 155925.0f;
        series = series * a2 + 62.0f / 2835.0f;
        series = series * a2 - 17.0f / 315.0f;
        series = series * a2 + 2.0f / 15.0f;
        series = series * a2 - 1.0f / 3.0f;
        return (series * a2) * a + a;
    }

    template <typename V>
    QUARRICK_VECTOR_INLINE V withSignOf (V magnitude, V x) noexcept
    {
        return (V) ((IntFor<V>) magnitude | ((IntFor<V>) x & (std::int32_t) 0x80000000));
    }
} // namespace detail

/** tanh: the odd Taylor series below 0.4, 1 - 2 / (e^2|x| + 1) above; exactly +-1 beyond +-10. */
template <typename V>
QUARRICK_VECTOR_INLINE V tanh (V x) noexcept
{
    const auto a = min (abs (x), broadcast<V> (10.0f));
    const auto a2 = a * a;
    const auto series = detail::tanhSeries (a, a2);
    const auto viaExp = 1.0f - 2.0f / (expNonNegative (2.0f * a) + 1.0f);
    return detail::withSignOf (select (a < tanhSeriesLimit, series, viaExp), x);
}

/** tanh for |x| < tanhSeriesLimit only, bit for bit what tanh gives there, at a third of the cost. */
template <typename V>
QUARRICK_VECTOR_INLINE V tanhOfSmall (V x) noexcept
{
    const auto a = abs (x);
    return detail::withSignOf (detail::tanhSeries (a, a * a), x);
}

QUARRICK_VECTOR_INLINE float tanh (float x) noexcept { return tanh (broadcast (x))[0]; }

namespace detail
{
    typedef float Float2 __attribute__ ((vector_size (8)));
    typedef double Double2 __attribute__ ((vector_size (16)));
    typedef double Double4 __attribute__ ((vector_size (32)));

    /** x - q pi/2 in double precision, rounded to float: exact enough for any phase up to 8. */
    QUARRICK_VECTOR_INLINE Float4 reduceQuadrant (Float4 x, Float4 q) noexcept
    {
        constexpr double halfPi = 1.5707963267948966;
        const auto part = [] (Float2 a, Float2 b) noexcept
        {
            return __builtin_convertvector (__builtin_convertvector (a, Double2) - __builtin_convertvector (b, Double2) * halfPi, Float2);
        };
        const auto low = part (__builtin_shufflevector (x, x, 0, 1), __builtin_shufflevector (q, q, 0, 1));
        const auto high = part (__builtin_shufflevector (x, x, 2, 3), __builtin_shufflevector (q, q, 2, 3));
        return __builtin_shufflevector (low, high, 0, 1, 2, 3);
    }

    QUARRICK_VECTOR_INLINE Float8 reduceQuadrant (Float8 x, Float8 q) noexcept
    {
        constexpr double halfPi = 1.5707963267948966;
        const auto part = [] (Float4 a, Float4 b) noexcept
        {
            return __builtin_convertvector (__builtin_convertvector (a, Double4) - __builtin_convertvector (b, Double4) * halfPi, Float4);
        };
        const auto low = part (__builtin_shufflevector (x, x, 0, 1, 2, 3), __builtin_shufflevector (q, q, 0, 1, 2, 3));
        const auto high = part (__builtin_shufflevector (x, x, 4, 5, 6, 7), __builtin_shufflevector (q, q, 4, 5, 6, 7));
        return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
    }
} // namespace detail

/** sin and cos of 0 <= x <= 8: quadrant reduction in double, degree 9 and 10 Taylor polynomials. */
template <typename V>
QUARRICK_VECTOR_INLINE void sinCos (V x, V& sinOut, V& cosOut) noexcept
{
    const auto quadrant = truncateToInt (x * 0.636619772f + 0.5f);
    const auto r = detail::reduceQuadrant (x, toFloat (quadrant));
    const auto r2 = r * r;

    auto s = broadcast<V> (1.0f / 362880.0f);
    s = s * r2 - 1.0f / 5040.0f;
    s = s * r2 + 1.0f / 120.0f;
    s = s * r2 - 1.0f / 6.0f;
    s = (s * r2) * r + r;

    auto c = broadcast<V> (-1.0f / 3628800.0f);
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
    sinOut = (V) ((IntFor<V>) sinPart ^ sinSign);
    cosOut = (V) ((IntFor<V>) cosPart ^ cosSign);
}
