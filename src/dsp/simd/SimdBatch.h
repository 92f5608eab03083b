#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <xsimd/xsimd.hpp>
#include "Simd.h"

// What the kernels are written against: xsimd batches for an instruction set A, and eight lanes made
// of as many of them as it takes (one AVX register, two SSE2 registers). Everything a kernel file
// compiles is a template on A or sits in an anonymous namespace, so that the copies compiled with
// different flags never share a symbol (tests/dsp/check-simd-kernels.sh checks the objects).
// Everything here is forced inline (QUARRICK_SIMD_INLINE): the kernels' speed depends on it.

namespace quarrick::simd
{
#if defined(__x86_64__) || defined(_M_X64)
using Baseline = xsimd::sse2;
#else
using Baseline = xsimd::default_arch;
#endif

template <class A>
using Floats = xsimd::batch<float, A>;
template <class A>
using Ints = xsimd::batch<std::int32_t, A>;

template <class A>
QUARRICK_SIMD_INLINE Floats<A> asFloats (Ints<A> x) noexcept
{
    return xsimd::bitwise_cast<Floats<A>> (x);
}
template <class A>
QUARRICK_SIMD_INLINE Ints<A> asInts (Floats<A> x) noexcept
{
    return xsimd::bitwise_cast<Ints<A>> (x);
}

/** A comparison's mask as the float bits it is held in (all ones or all zeros per lane), without
    the select that xsimd::bitwise_cast makes of it. */
template <class A>
QUARRICK_SIMD_INLINE Floats<A> maskBits (xsimd::batch_bool<float, A> mask) noexcept
{
    return Floats<A> ((typename Floats<A>::register_type) mask);
}

/** Lanes of a where the mask is all ones, else lanes of b, bit for bit. */
template <class A>
QUARRICK_SIMD_INLINE Floats<A> selectBits (Ints<A> mask, Floats<A> a, Floats<A> b) noexcept
{
    return asFloats ((mask & asInts (a)) | (~mask & asInts (b)));
}

/** Truncation towards zero, as a C cast does. */
template <class A>
QUARRICK_SIMD_INLINE Ints<A> truncateToInt (Floats<A> x) noexcept
{
    return xsimd::batch_cast<std::int32_t> (x);
}
template <class A>
QUARRICK_SIMD_INLINE Floats<A> toFloat (Ints<A> x) noexcept
{
    return xsimd::batch_cast<float> (x);
}

/** Eight lanes of T for instruction set A. */
template <class A, class T = float>
struct Lanes8
{
    using Batch = xsimd::batch<T, A>;
    using Mask = xsimd::batch_bool<T, A>;
    static constexpr std::size_t parts = 8 / Batch::size;
    static_assert (parts * Batch::size == 8);

    std::array<Batch, parts> part;

    QUARRICK_SIMD_INLINE static Lanes8 broadcast (T x) noexcept
    {
        Lanes8 r;
        for (auto& p : r.part)
            p = Batch (x);
        return r;
    }

    QUARRICK_SIMD_INLINE static Lanes8 load (const T* p) noexcept
    {
        Lanes8 r;
        for (std::size_t i = 0; i < parts; ++i)
            r.part[i] = Batch::load_unaligned (p + i * Batch::size);
        return r;
    }

    QUARRICK_SIMD_INLINE void store (T* p) const noexcept
    {
        for (std::size_t i = 0; i < parts; ++i)
            part[i].store_unaligned (p + i * Batch::size);
    }

    template <class F>
    QUARRICK_SIMD_INLINE static Lanes8 map (F&& f, const Lanes8& a) noexcept
    {
        Lanes8 r;
        for (std::size_t i = 0; i < parts; ++i)
            r.part[i] = f (a.part[i]);
        return r;
    }

    template <class F>
    QUARRICK_SIMD_INLINE static Lanes8 map (F&& f, const Lanes8& a, const Lanes8& b) noexcept
    {
        Lanes8 r;
        for (std::size_t i = 0; i < parts; ++i)
            r.part[i] = f (a.part[i], b.part[i]);
        return r;
    }

    QUARRICK_SIMD_INLINE friend Lanes8 operator+ (const Lanes8& a, const Lanes8& b) noexcept
    {
        return map ([] (Batch x, Batch y) { return x + y; }, a, b);
    }
    QUARRICK_SIMD_INLINE friend Lanes8 operator- (const Lanes8& a, const Lanes8& b) noexcept
    {
        return map ([] (Batch x, Batch y) { return x - y; }, a, b);
    }
    QUARRICK_SIMD_INLINE friend Lanes8 operator* (const Lanes8& a, const Lanes8& b) noexcept
    {
        return map ([] (Batch x, Batch y) { return x * y; }, a, b);
    }
    QUARRICK_SIMD_INLINE friend Lanes8 operator+ (const Lanes8& a, T b) noexcept { return a + broadcast (b); }
    QUARRICK_SIMD_INLINE friend Lanes8 operator- (const Lanes8& a, T b) noexcept { return a - broadcast (b); }
    QUARRICK_SIMD_INLINE friend Lanes8 operator* (const Lanes8& a, T b) noexcept { return a * broadcast (b); }
    QUARRICK_SIMD_INLINE friend Lanes8 operator* (T a, const Lanes8& b) noexcept { return broadcast (a) * b; }
    QUARRICK_SIMD_INLINE friend Lanes8 operator- (T a, const Lanes8& b) noexcept { return broadcast (a) - b; }
    QUARRICK_SIMD_INLINE Lanes8& operator+= (const Lanes8& b) noexcept { return *this = *this + b; }
};

template <class A, class T>
struct LaneMask8
{
    std::array<xsimd::batch_bool<T, A>, Lanes8<A, T>::parts> part;
};

template <class A, class T, class Compare>
QUARRICK_SIMD_INLINE LaneMask8<A, T> compare (const Lanes8<A, T>& a, const Lanes8<A, T>& b, Compare&& c) noexcept
{
    LaneMask8<A, T> m;
    for (std::size_t i = 0; i < Lanes8<A, T>::parts; ++i)
        m.part[i] = c (a.part[i], b.part[i]);
    return m;
}

template <class A, class T>
QUARRICK_SIMD_INLINE LaneMask8<A, T> operator<(const Lanes8<A, T>& a, const Lanes8<A, T>& b) noexcept
{
    return compare (a, b, [] (auto x, auto y) { return x < y; });
}
template <class A, class T>
QUARRICK_SIMD_INLINE LaneMask8<A, T> operator> (const Lanes8<A, T>& a, const Lanes8<A, T>& b) noexcept
{
    return compare (a, b, [] (auto x, auto y) { return x > y; });
}
template <class A, class T>
QUARRICK_SIMD_INLINE LaneMask8<A, T> operator<(const Lanes8<A, T>& a, T b) noexcept
{
    return a < Lanes8<A, T>::broadcast (b);
}
template <class A, class T>
QUARRICK_SIMD_INLINE LaneMask8<A, T> operator> (const Lanes8<A, T>& a, T b) noexcept
{
    return a > Lanes8<A, T>::broadcast (b);
}

template <class A, class T>
QUARRICK_SIMD_INLINE Lanes8<A, T> select (const LaneMask8<A, T>& m, const Lanes8<A, T>& a, const Lanes8<A, T>& b) noexcept
{
    Lanes8<A, T> r;
    for (std::size_t i = 0; i < Lanes8<A, T>::parts; ++i)
        r.part[i] = xsimd::select (m.part[i], a.part[i], b.part[i]);
    return r;
}

template <class A>
QUARRICK_SIMD_INLINE bool all (const LaneMask8<A, float>& m) noexcept
{
    bool every = true;
    for (const auto& p : m.part)
        every = every && xsimd::all (p);
    return every;
}

template <class A>
QUARRICK_SIMD_INLINE Lanes8<A> min (const Lanes8<A>& a, const Lanes8<A>& b) noexcept
{
    return Lanes8<A>::map ([] (Floats<A> x, Floats<A> y) { return xsimd::min (x, y); }, a, b);
}
template <class A>
QUARRICK_SIMD_INLINE Lanes8<A> max (const Lanes8<A>& a, const Lanes8<A>& b) noexcept
{
    return Lanes8<A>::map ([] (Floats<A> x, Floats<A> y) { return xsimd::max (x, y); }, a, b);
}
template <class A>
QUARRICK_SIMD_INLINE Lanes8<A> abs (const Lanes8<A>& a) noexcept
{
    return Lanes8<A>::map ([] (Floats<A> x) { return xsimd::abs (x); }, a);
}

template <class A>
QUARRICK_SIMD_INLINE Lanes8<A, std::int32_t> truncateToInt (const Lanes8<A>& a) noexcept
{
    Lanes8<A, std::int32_t> r;
    for (std::size_t i = 0; i < Lanes8<A>::parts; ++i)
        r.part[i] = truncateToInt (a.part[i]);
    return r;
}

template <class A>
QUARRICK_SIMD_INLINE Lanes8<A> toFloat (const Lanes8<A, std::int32_t>& a) noexcept
{
    Lanes8<A> r;
    for (std::size_t i = 0; i < Lanes8<A>::parts; ++i)
        r.part[i] = toFloat (a.part[i]);
    return r;
}
} // namespace quarrick::simd

namespace quarrick::simd
{
/** The instruction set of four-lane batches beside A's: A itself where its batches have four
    floats, SSE4.2 beside AVX (available wherever AVX is, and never in baseline code). */
template <class A, bool = Floats<A>::size == 4>
struct QuadArchOf
{
    using type = A;
};

#if XSIMD_WITH_AVX
template <class A>
struct QuadArchOf<A, false>
{
    static_assert (std::is_base_of_v<xsimd::avx, A>);
    using type = xsimd::sse4_2;
};
#endif

/** Four floats, in the instruction set that goes with A. */
template <class A>
using Quad = Floats<typename QuadArchOf<A>::type>;

} // namespace quarrick::simd

// Raw intrinsics: what xsimd 8.1 has no operation for, and only that. Each function says which
// operation is missing; everything else is written on batches. Tagged on the instruction set like
// the kernels, so that no copy compiled for one instruction set stands in for another.
namespace quarrick::simd
{
/** Eight lanes from two quads: low in lanes 0 to 3.
    Missing in xsimd 8.1: joining two batches of one instruction set into one of a wider set. */
template <class A>
QUARRICK_SIMD_INLINE Lanes8<A> join (Quad<A> low, Quad<A> high) noexcept
{
    if constexpr (Lanes8<A>::parts == 2)
    {
        return { { low, high } };
    }
    else
    {
#if XSIMD_WITH_AVX
        return { { Floats<A> (_mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1)) } };
#endif
    }
}

/** Lanes 0 to 3. Missing in xsimd 8.1: splitting a batch into halves of a narrower set. */
template <class A>
QUARRICK_SIMD_INLINE Quad<A> lowHalf (const Lanes8<A>& x) noexcept
{
    if constexpr (Lanes8<A>::parts == 2)
    {
        return x.part[0];
    }
    else
    {
#if XSIMD_WITH_AVX
        return _mm256_castps256_ps128 (x.part[0]);
#endif
    }
}

/** Lanes 4 to 7. Missing in xsimd 8.1: as lowHalf. */
template <class A>
QUARRICK_SIMD_INLINE Quad<A> highHalf (const Lanes8<A>& x) noexcept
{
    if constexpr (Lanes8<A>::parts == 2)
    {
        return x.part[1];
    }
    else
    {
#if XSIMD_WITH_AVX
        return _mm256_extractf128_ps (x.part[0], 1);
#endif
    }
}

/** x - q * c per lane, in double precision, rounded to float.
    Missing in xsimd 8.1: conversion between float and double batches (lane counts differ). */
template <class A>
QUARRICK_SIMD_INLINE Floats<A> subtractProductInDouble (Floats<A> x, Floats<A> q, double c, xsimd::generic) noexcept
{
    alignas (64) float xs[Floats<A>::size], qs[Floats<A>::size];
    x.store_aligned (xs);
    q.store_aligned (qs);
    for (std::size_t i = 0; i < Floats<A>::size; ++i)
        xs[i] = (float) ((double) xs[i] - (double) qs[i] * c);
    return Floats<A>::load_aligned (xs);
}

#if XSIMD_WITH_SSE2
template <class A>
QUARRICK_SIMD_INLINE Floats<A> subtractProductInDouble (Floats<A> x, Floats<A> q, double c, xsimd::sse2) noexcept
{
    const auto part = [c] (__m128 a, __m128 b) noexcept {
        return _mm_cvtpd_ps (_mm_sub_pd (_mm_cvtps_pd (a), _mm_mul_pd (_mm_cvtps_pd (b), _mm_set1_pd (c))));
    };
    const auto low = part (x, q);
    const auto high = part (_mm_movehl_ps (x, x), _mm_movehl_ps (q, q));
    return Floats<A> (_mm_movelh_ps (low, high));
}
#endif

#if XSIMD_WITH_AVX
template <class A>
QUARRICK_SIMD_INLINE Floats<A> subtractProductInDouble (Floats<A> x, Floats<A> q, double c, xsimd::avx) noexcept
{
    const auto part = [c] (__m128 a, __m128 b) noexcept {
        return _mm256_cvtpd_ps (_mm256_sub_pd (_mm256_cvtps_pd (a), _mm256_mul_pd (_mm256_cvtps_pd (b), _mm256_set1_pd (c))));
    };
    const auto low = part (_mm256_castps256_ps128 (x), _mm256_castps256_ps128 (q));
    const auto high = part (_mm256_extractf128_ps (x, 1), _mm256_extractf128_ps (q, 1));
    return Floats<A> (_mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1));
}
#endif

/** Four bytes as four floats.
    Missing in xsimd 8.1: widening conversion of 8-bit lanes. */
template <class A>
QUARRICK_SIMD_INLINE Floats<A> bytesToFloats (const std::uint8_t* bytes, xsimd::generic) noexcept
{
    static_assert (Floats<A>::size == 4);
    alignas (16) float lanes[4];
    for (std::size_t i = 0; i < 4; ++i)
        lanes[i] = (float) bytes[i];
    return Floats<A>::load_aligned (lanes);
}

/** Four floats rounded half up to bytes and saturated to 0 ... 255.
    Missing in xsimd 8.1: saturating narrowing conversion to 8-bit lanes. */
template <class A>
QUARRICK_SIMD_INLINE void floatsToBytes (Floats<A> x, std::uint8_t* bytes, xsimd::generic) noexcept
{
    static_assert (Floats<A>::size == 4);
    alignas (16) float lanes[4];
    xsimd::min (xsimd::max (x + 0.5f, Floats<A> (0.0f)), Floats<A> (255.0f)).store_aligned (lanes);
    for (std::size_t i = 0; i < 4; ++i)
        bytes[i] = (std::uint8_t) lanes[i];
}

#if XSIMD_WITH_SSE2
template <class A>
QUARRICK_SIMD_INLINE Floats<A> bytesToFloats (const std::uint8_t* bytes, xsimd::sse2) noexcept
{
    static_assert (Floats<A>::size == 4);
    int word;
    std::memcpy (&word, bytes, sizeof (word));
    const auto zero = _mm_setzero_si128();
    return Floats<A> (_mm_cvtepi32_ps (_mm_unpacklo_epi16 (_mm_unpacklo_epi8 (_mm_cvtsi32_si128 (word), zero), zero)));
}

template <class A>
QUARRICK_SIMD_INLINE void floatsToBytes (Floats<A> x, std::uint8_t* bytes, xsimd::sse2) noexcept
{
    static_assert (Floats<A>::size == 4);
    const auto ints = _mm_cvttps_epi32 (_mm_add_ps (x, _mm_set1_ps (0.5f)));
    const int word = _mm_cvtsi128_si32 (_mm_packus_epi16 (_mm_packs_epi32 (ints, ints), _mm_setzero_si128()));
    std::memcpy (bytes, &word, sizeof (word));
}
#endif

/** One 128-bit half of a and one of b, as one batch (a's half first): the low halves when high is
    false, else the high ones. xsimd 8.1 has no operation that takes halves from two batches (its
    zip_lo and zip_hi work within each half on AVX). */
template <bool high, class A>
QUARRICK_SIMD_INLINE Floats<A> joinHalves (Floats<A> a, Floats<A> b) noexcept
{
    static_assert (Floats<A>::size == 8);
#if XSIMD_WITH_AVX
    return _mm256_permute2f128_ps (a, b, high ? 0x31 : 0x20);
#endif
}
} // namespace quarrick::simd

namespace quarrick::simd
{
/** Calls kernel with the instruction set to run it for: AVX2 where the stage chose it in prepare
    (and the build has it), else the baseline. */
template <class Kernel>
QUARRICK_SIMD_INLINE void runKernel (bool wide, Kernel&& kernel) noexcept
{
    if constexpr (avx2KernelsBuilt)
        if (wide)
            return kernel (xsimd::avx2 {});
    kernel (Baseline {});
}
} // namespace quarrick::simd
