/*
 * Runs a reverb of eight delay lines in a feedback network over two channels. process cuts the
 * block into chunks no longer than the shortest delay allows, mixes each to mono, sends it through
 * the all-pass diffusers, and works out the modulation sines and parameter ramps. runNetwork then
 * takes the chunk; it exists as a baseline and an AVX2 build, and both work on the same network
 * state. prepare has to come first, because setSizeAndDamping and process return at once without
 * it.
 */
#include "FdnReverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include "FastMath.h"
#include "Simd.h"

#if QUARRICK_FRAGMENT_AVX2
 #include <immintrin.h>
#endif

namespace quarrick
{
namespace
{
    // setSizeAndDamping scales these by 0.42 at size 0 up to 1.8 at size 1, so the first line runs
    // from about 12.5 ms to 53.5 ms. A longer base delay or a larger scale needs lineBufferSeconds
    // raised with it, or the delay is cut to what the buffer holds.
    constexpr std::array<float, FdnReverb::numLines> baseDelayMs { 29.7f, 37.3f, 41.1f, 47.9f, 53.3f, 59.9f, 67.1f, 73.7f };

    // 1.8 x the base delay: the longest line that size 1 asks for.
    constexpr std::array<double, FdnReverb::numLines> lineBufferSeconds {
        0.05345999996, 0.06713999685, 0.07397999529, 0.08622000046,
        0.09593999609, 0.1078199999, 0.1207799941, 0.1326599910
    };

    constexpr std::array<double, FdnReverb::numDiffusers> diffuserSeconds {
        0.004300000191, 0.002900000095, 0.006099999905, 0.003700000048
    };

    constexpr double minimumRateHz = 8000.0;
    constexpr double fallbackRateHz = 44100.0;
    constexpr double lfoRadiansPerSecond = 4.39822971502571; // 2 pi x 0.7 Hz
    constexpr double modulationDepthSeconds = 0.00035;
    constexpr double delayGlideSeconds = 0.025;
    constexpr double gainRampSeconds = 0.025;

    // Lower limit for the target delays and for the delay that safeChunkLength assumes, which
    // therefore never has to allow for less than 4 samples.
    constexpr float minDelaySamples = 4.0f;
    constexpr int guardSamples = 4;
    constexpr int minBufferSamples = 8;
    // Below 1, so that each trip round a line loses energy whatever size is set.
    constexpr float maxFeedbackGain = 0.985f;
    constexpr float lowFilterHz = 160.0f;
    constexpr float lowCutAmount = 0.28f;
    constexpr float saturatorDrive = 0.9f;
    // The reciprocal of saturatorDrive (0.9 x 1.111111 = 1), so the two have to change together to
    // keep their product at 1.
    constexpr float saturatorMakeup = 1.111111f;
    constexpr float outputGain = 0.45f;
    constexpr float hadamardScale = 0.35355338f; // 1 / sqrt (8)
    constexpr float twoPi = 6.2831855f;
    constexpr float halfSqrt2 = 0.70710678f;
    constexpr float quarterPi = 0.78539816f;

    // sin (i pi/4 + phase) = sin (phase) cos (i pi/4) + cos (phase) sin (i pi/4): the eight
    // modulation sines are rotations of one phasor.
    alignas (32) constexpr std::array<float, FdnReverb::numLines> rotationCos { 1.0f, halfSqrt2, 0.0f, -halfSqrt2, -1.0f, -halfSqrt2, 0.0f, halfSqrt2 };
    // With phase 0, lane 1 gives 0 x 0.7071 + 1 x 0.7071 = 0.7071, which is sin (pi/4).
    alignas (32) constexpr std::array<float, FdnReverb::numLines> rotationSin { 0.0f, halfSqrt2, 1.0f, halfSqrt2, 0.0f, -halfSqrt2, -1.0f, -halfSqrt2 };
    // The Hadamard scale is already multiplied in; the squares of the eight entries sum to 1.
    alignas (32) constexpr std::array<float, FdnReverb::numLines> inputSign { hadamardScale, -hadamardScale, hadamardScale, -hadamardScale,
                                                                           hadamardScale, -hadamardScale, hadamardScale, -hadamardScale };

    // The angle offsets i pi/4 as single precision rounds them, and how far that is from the exact angle.
    constexpr float offsetAngle (int i) noexcept { return (float) i * quarterPi; }
    alignas (32) constexpr std::array<float, FdnReverb::numLines> offsetAngles {
        offsetAngle (0), offsetAngle (1), offsetAngle (2), offsetAngle (3), offsetAngle (4), offsetAngle (5), offsetAngle (6), offsetAngle (7)
    };
    // The difference is taken in double and only then rounded, since in single precision it would
    // vanish. For i = 1 it is about 2.2e-8.
    constexpr float offsetError (int i) noexcept { return (float) ((double) offsetAngle (i) - i * 0.78539816339744830962); }
    alignas (32) constexpr std::array<float, FdnReverb::numLines> offsetErrors {
        offsetError (0), offsetError (1), offsetError (2), offsetError (3), offsetError (4), offsetError (5), offsetError (6), offsetError (7)
    };

    int bufferLength (double rate, double seconds) noexcept
    {
        // Rounds up and adds the guard: 0.05346 s at 48 kHz is 2566.08 samples, so 2567 + 4 = 2571
        // slots. The minimum of 8 covers very short times.
        return std::max (minBufferSamples, (int) std::ceil (rate * seconds) + guardSamples);
    }

    namespace baseline
    {
        using fastmath::Float4;
        using fastmath::Int4;

        // Eight lanes as two SSE2 registers: GCC lowers a plain eight-lane vector through memory here.
        struct LaneInts
        {
            Int4 lo, hi;
            QUARRICK_VECTOR_INLINE LaneInts operator+ (LaneInts o) const noexcept { return { lo + o.lo, hi + o.hi }; }
        };

        struct Lanes
        {
            Float4 lo, hi;
            QUARRICK_VECTOR_INLINE Lanes operator+ (Lanes o) const noexcept { return { lo + o.lo, hi + o.hi }; }
            QUARRICK_VECTOR_INLINE Lanes operator- (Lanes o) const noexcept { return { lo - o.lo, hi - o.hi }; }
            QUARRICK_VECTOR_INLINE Lanes operator* (Lanes o) const noexcept { return { lo * o.lo, hi * o.hi }; }
            QUARRICK_VECTOR_INLINE Lanes operator+ (float x) const noexcept { return { lo + x, hi + x }; }
            QUARRICK_VECTOR_INLINE Lanes operator* (float x) const noexcept { return { lo * x, hi * x }; }
            QUARRICK_VECTOR_INLINE Lanes& operator+= (Lanes o) noexcept { return *this = *this + o; }
            // A comparison gives all ones in a lane where it holds and zero elsewhere, which is
            // the mask form that select expects.
            QUARRICK_VECTOR_INLINE LaneInts operator< (Lanes o) const noexcept { return { lo < o.lo, hi < o.hi }; }
            QUARRICK_VECTOR_INLINE LaneInts operator< (float x) const noexcept { return { lo < x, hi < x }; }
        };

        QUARRICK_VECTOR_INLINE Lanes operator* (float x, Lanes v) noexcept { return v * x; }
        QUARRICK_VECTOR_INLINE Lanes operator- (float x, Lanes v) noexcept { return { x - v.lo, x - v.hi }; }
        QUARRICK_VECTOR_INLINE Lanes broadcast (float x) noexcept { return { fastmath::broadcast (x), fastmath::broadcast (x) }; }
        QUARRICK_VECTOR_INLINE Lanes select (LaneInts m, Lanes a, Lanes b) noexcept
        {
            return { fastmath::select (m.lo, a.lo, b.lo), fastmath::select (m.hi, a.hi, b.hi) };
        }
        QUARRICK_VECTOR_INLINE Lanes min (Lanes a, Lanes b) noexcept { return { fastmath::min (a.lo, b.lo), fastmath::min (a.hi, b.hi) }; }
        QUARRICK_VECTOR_INLINE LaneInts truncateToInt (Lanes v) noexcept { return { fastmath::truncateToInt (v.lo), fastmath::truncateToInt (v.hi) }; }
        QUARRICK_VECTOR_INLINE Lanes toFloat (LaneInts v) noexcept { return { fastmath::toFloat (v.lo), fastmath::toFloat (v.hi) }; }
        QUARRICK_VECTOR_INLINE Lanes max (Lanes a, Lanes b) noexcept { return { fastmath::max (a.lo, b.lo), fastmath::max (a.hi, b.hi) }; }
        QUARRICK_VECTOR_INLINE Lanes abs (Lanes v) noexcept { return { fastmath::abs (v.lo), fastmath::abs (v.hi) }; }
        QUARRICK_VECTOR_INLINE Lanes tanh (Lanes v) noexcept { return { fastmath::tanh (v.lo), fastmath::tanh (v.hi) }; }
        QUARRICK_VECTOR_INLINE Lanes tanhOfSmall (Lanes v) noexcept { return { fastmath::tanhOfSmall (v.lo), fastmath::tanhOfSmall (v.hi) }; }
        QUARRICK_VECTOR_INLINE bool allBelow (Lanes v, float limit) noexcept
        {
            // Both halves are combined first, so a lane stays non-zero only if it is below the
            // limit in lo and in hi. A NaN compares false and makes the result false.
            const auto below = (v.lo < limit) & (v.hi < limit);
            return (below[0] & below[1] & below[2] & below[3]) != 0;
        }

        /** Fast Walsh-Hadamard transform in natural order: strides 1 and 2 inside each half, 4 across. */
        QUARRICK_VECTOR_INLINE Lanes walshHadamard (Lanes v) noexcept
        {
            // The transform is unscaled: applied twice it returns eight times its input, which is
            // why hadamardScale has to be applied as well.
            const Float4 plusMinus { 1.0f, -1.0f, 1.0f, -1.0f };
            const Float4 plusPlusMinusMinus { 1.0f, 1.0f, -1.0f, -1.0f };
            const auto half = [&] (Float4 x) noexcept
            {
                // For { a, b, c, d } this gives { a + b, a - b, c + d, c - d }; the next line
                // combines those pairs into a + b + c + d, a - b + c - d, a + b - c - d and a - b
                // - c + d.
                x = __builtin_shufflevector (x, x, 0, 0, 2, 2) + __builtin_shufflevector (x, x, 1, 1, 3, 3) * plusMinus;
                return __builtin_shufflevector (x, x, 0, 1, 0, 1) + __builtin_shufflevector (x, x, 2, 3, 2, 3) * plusPlusMinusMinus;
            };
            const auto lo = half (v.lo);
            const auto hi = half (v.hi);
            return { lo + hi, lo - hi };
        }

        /** base[index] and base[index + 1] for each lane, built from scalars in registers. */
        QUARRICK_VECTOR_INLINE void gatherPairs (const float* base, LaneInts index, Lanes& here, Lanes& next) noexcept
        {
            // The indices go through memory once to become scalars. Each lane also reads the slot
            // after its index, so index + 1 has to lie inside the storage too.
            alignas (16) std::int32_t at[FdnReverb::numLines];
            std::memcpy (at, &index.lo, sizeof index.lo);
            std::memcpy (at + 4, &index.hi, sizeof index.hi);
            here = { Float4 { base[at[0]], base[at[1]], base[at[2]], base[at[3]] }, Float4 { base[at[4]], base[at[5]], base[at[6]], base[at[7]] } };
            next = { Float4 { base[at[0] + 1], base[at[1] + 1], base[at[2] + 1], base[at[3] + 1] },
                     Float4 { base[at[4] + 1], base[at[5] + 1], base[at[6] + 1], base[at[7] + 1] } };
        }

        using Row = Float4;
        constexpr int rowBlock = 4;

        QUARRICK_VECTOR_INLINE void transpose4 (Float4 a, Float4 b, Float4 c, Float4 d, float* out0, float* out1, float* out2, float* out3) noexcept
        {
            // Interleaving twice turns rows into columns: ab0 is a0 b0 a1 b1 and cd0 is c0 d0 c1
            // d1, so r0 becomes a0 b0 c0 d0.
            const auto ab0 = __builtin_shufflevector (a, b, 0, 4, 1, 5), ab1 = __builtin_shufflevector (a, b, 2, 6, 3, 7);
            const auto cd0 = __builtin_shufflevector (c, d, 0, 4, 1, 5), cd1 = __builtin_shufflevector (c, d, 2, 6, 3, 7);
            const Float4 r0 = __builtin_shufflevector (ab0, cd0, 0, 1, 4, 5), r1 = __builtin_shufflevector (ab0, cd0, 2, 3, 6, 7);
            const Float4 r2 = __builtin_shufflevector (ab1, cd1, 0, 1, 4, 5), r3 = __builtin_shufflevector (ab1, cd1, 2, 3, 6, 7);
            std::memcpy (out0, &r0, sizeof r0);
            std::memcpy (out1, &r1, sizeof r1);
            std::memcpy (out2, &r2, sizeof r2);
            std::memcpy (out3, &r3, sizeof r3);
        }

        /** Sample-major lanes to line-major rows, four samples at a time; count is a multiple of four. */
        QUARRICK_VECTOR_INLINE void transposeToRows (const Lanes* samples, int count, float (&rows)[FdnReverb::numLines][FdnReverb::chunkSamples]) noexcept
        {
            for (int k = 0; k < count; k += 4)
            {
                const auto* s = samples + k;
                transpose4 (s[0].lo, s[1].lo, s[2].lo, s[3].lo, rows[0] + k, rows[1] + k, rows[2] + k, rows[3] + k);
                transpose4 (s[0].hi, s[1].hi, s[2].hi, s[3].hi, rows[4] + k, rows[5] + k, rows[6] + k, rows[7] + k);
            }
        }

        // Measured: windows of two-register lanes cost more than reading sample by sample.
        #define QUARRICK_FDN_READS_WINDOWS 0

        #include "FdnReverbKernel.h"
        #undef QUARRICK_FDN_READS_WINDOWS

        inline void sinCosOfPhases (const float* phase, float* sine, float* cosine, int count) noexcept
        {
            // Works on whole registers: a count of 5 reads and writes slots 0 to 7. The arrays
            // have to reach the next multiple of four, and runModulation sets the extra phases to
            // 0.
            for (int k = 0; k < count; k += 4)
            {
                Float4 phases, sines, cosines;
                std::memcpy (&phases, phase + k, sizeof phases);
                fastmath::sinCos (phases, sines, cosines);
                std::memcpy (sine + k, &sines, sizeof sines);
                std::memcpy (cosine + k, &cosines, sizeof cosines);
            }
        }
    } // namespace baseline

   #if QUARRICK_FRAGMENT_AVX2
    // Code from here to QUARRICK_END_AVX2 may run only on a processor with AVX2, so callers test
    // wideKernel before they enter this namespace.
    QUARRICK_BEGIN_AVX2
    namespace avx2
    {
        #include "FastMathInKernel.h"

        using Lanes = Float8;
        using LaneInts = Int8;

        // The included template yields four lanes when called without a type. This plain overload
        // is preferred for such calls and gives eight lanes; naming the type inside selects the
        // template, so it does not call itself.
        QUARRICK_VECTOR_INLINE Lanes broadcast (float x) noexcept { return broadcast<Lanes> (x); }

        QUARRICK_VECTOR_INLINE bool allBelow (Lanes v, float limit) noexcept
        {
            // The mask collects the sign bit of each lane, and a true comparison sets all bits of
            // its lane, so 0xff means that all eight are below.
            return _mm256_movemask_ps ((__m256) (v < limit)) == 0xff;
        }


        QUARRICK_VECTOR_INLINE Lanes walshHadamard (Lanes x) noexcept
        {
            const Lanes strideOne { 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f };
            const Lanes strideTwo { 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f };
            const Lanes strideFour { 1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
            // Strides 1 and 2 stay inside each 128-bit half and stride 4 crosses them, in the same
            // order as the baseline, so lanes mean the same in both. A lone 1 in lane 4 becomes 1
            // in lanes 4 and 5, then in lanes 4 to 7, and ends as 1 in lanes 0 to 3 and -1 in
            // lanes 4 to 7.
            x = __builtin_shufflevector (x, x, 0, 0, 2, 2, 4, 4, 6, 6) + __builtin_shufflevector (x, x, 1, 1, 3, 3, 5, 5, 7, 7) * strideOne;
            x = __builtin_shufflevector (x, x, 0, 1, 0, 1, 4, 5, 4, 5) + __builtin_shufflevector (x, x, 2, 3, 2, 3, 6, 7, 6, 7) * strideTwo;
            return __builtin_shufflevector (x, x, 0, 1, 2, 3, 0, 1, 2, 3) + __builtin_shufflevector (x, x, 4, 5, 6, 7, 4, 5, 6, 7) * strideFour;
        }

        // Each pair as one 64-bit element: four elements per gather are much cheaper than eight.
        QUARRICK_VECTOR_INLINE void gatherPairs (const float* base, LaneInts index, Lanes& here, Lanes& next) noexcept
        {
            const auto indices = (__m256i) index;
            // The doubles only carry bits, two neighbouring floats each, and no arithmetic is done
            // on them. Indices count floats, hence the gather scale of 4 bytes, and a pair may
            // start at an odd index.
            const auto* pairs = reinterpret_cast<const double*> (base);
            const auto all = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
            const auto gather = [&] (__m128i at) { return _mm256_castpd_ps (_mm256_mask_i32gather_pd (_mm256_setzero_pd(), pairs, at, all, 4)); };
            const auto low = gather (_mm256_castsi256_si128 (indices));
            const auto high = gather (_mm256_extracti128_si256 (indices, 1));
            // low: h0 n0 h1 n1 | h2 n2 h3 n3; shuffles give h0 h1 h4 h5 | h2 h3 h6 h7, the permute restores the order.
            here = (fastmath::Float8) _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (_mm256_shuffle_ps (low, high, 0x88)), 0xd8));
            // 0xdd picks the odd floats, giving n0 n1 n4 n5 | n2 n3 n6 n7, and 0xd8 swaps the
            // middle two 64-bit pairs to give n0 to n7 in order.
            next = (fastmath::Float8) _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (_mm256_shuffle_ps (low, high, 0xdd)), 0xd8));
        }

        using Row = Lanes;
        constexpr int rowBlock = 8;

        /** Rows r[i] become columns: lane i of column j, stored at out + j * stride, is r[i][j]. */
        QUARRICK_VECTOR_INLINE void transpose (const __m256 (&r)[8], float* out, int stride) noexcept
        {
            // The unpacks pair up neighbouring rows and the shuffles join the pairs: the lower
            // half of t0 is r0[0] r1[0] r0[1] r1[1], and the lower half of u0 is element 0 of rows
            // 0 to 3. The upper halves hold the same for elements four higher.
            const auto t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
            const auto t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
            const auto t4 = _mm256_unpacklo_ps (r[4], r[5]), t5 = _mm256_unpackhi_ps (r[4], r[5]);
            const auto t6 = _mm256_unpacklo_ps (r[6], r[7]), t7 = _mm256_unpackhi_ps (r[6], r[7]);
            const auto u0 = _mm256_shuffle_ps (t0, t2, 0x44), u1 = _mm256_shuffle_ps (t0, t2, 0xee);
            const auto u2 = _mm256_shuffle_ps (t1, t3, 0x44), u3 = _mm256_shuffle_ps (t1, t3, 0xee);
            const auto u4 = _mm256_shuffle_ps (t4, t6, 0x44), u5 = _mm256_shuffle_ps (t4, t6, 0xee);
            const auto u6 = _mm256_shuffle_ps (t5, t7, 0x44), u7 = _mm256_shuffle_ps (t5, t7, 0xee);
            _mm256_storeu_ps (out, _mm256_permute2f128_ps (u0, u4, 0x20));
            _mm256_storeu_ps (out + stride, _mm256_permute2f128_ps (u1, u5, 0x20));
            _mm256_storeu_ps (out + 2 * stride, _mm256_permute2f128_ps (u2, u6, 0x20));
            _mm256_storeu_ps (out + 3 * stride, _mm256_permute2f128_ps (u3, u7, 0x20));
            // 0x20 above joined the lower halves into columns 0 to 3; 0x31 joins the upper halves
            // into columns 4 to 7.
            _mm256_storeu_ps (out + 4 * stride, _mm256_permute2f128_ps (u0, u4, 0x31));
            _mm256_storeu_ps (out + 5 * stride, _mm256_permute2f128_ps (u1, u5, 0x31));
            _mm256_storeu_ps (out + 6 * stride, _mm256_permute2f128_ps (u2, u6, 0x31));
            _mm256_storeu_ps (out + 7 * stride, _mm256_permute2f128_ps (u3, u7, 0x31));
        }

        /** Sample-major lanes to line-major rows, eight samples at a time; count is a multiple of eight. */
        QUARRICK_VECTOR_INLINE void transposeToRows (const Lanes* samples, int count, float (&rows)[FdnReverb::numLines][FdnReverb::chunkSamples]) noexcept
        {
            for (int k = 0; k < count; k += 8)
            {
                __m256 in[8];
                for (int j = 0; j < 8; ++j)
                    in[j] = (__m256) samples[k + j];
                // The rows lie one after another, chunkSamples apart, so with that stride column j
                // lands at rows[j] + k.
                transpose (in, rows[0] + k, FdnReverb::chunkSamples);
            }
        }

        #define QUARRICK_FDN_READS_WINDOWS 1

        /** Slots at[i] + j of each line i, for j up to count + 2, as lanes: window[j] lane i. */
        QUARRICK_VECTOR_INLINE void loadWindow (const float* storage, const std::int32_t* at, int count, Lanes* window) noexcept
        {
            // Whole groups of eight are loaded, so window and the storage behind each at[i] need
            // room for count + 2 rounded up to a multiple of eight: a count of 15 fills 24
            // entries.
            for (int j = 0; j < count + 2; j += 8)
            {
                __m256 rows[8];
                for (int i = 0; i < FdnReverb::numLines; ++i)
                    rows[i] = _mm256_loadu_ps (storage + at[i] + j);
                transpose (rows, reinterpret_cast<float*> (window + j), FdnReverb::numLines);
            }
        }

        #include "FdnReverbKernel.h"
        #undef QUARRICK_FDN_READS_WINDOWS

        /** Eight at a time; phases past count must be readable (the chunk arrays pad to eight). */
        inline void sinCosOfPhases (const float* phase, float* sine, float* cosine, int count) noexcept
        {
            for (int k = 0; k < count; k += 8)
            {
                Lanes phases, sines, cosines;
                std::memcpy (&phases, phase + k, sizeof phases);
                // Unqualified on purpose: this finds the copy compiled in this namespace, not the
                // one in fastmath.
                sinCos (phases, sines, cosines);
                std::memcpy (sine + k, &sines, sizeof sines);
                std::memcpy (cosine + k, &cosines, sizeof cosines);
            }
        }
    } // namespace avx2
    QUARRICK_END_AVX2
   #endif
} // namespace

void FdnReverb::prepare (double rate)
{
    // A rate of 8000 Hz or less, or NaN, fails the comparison and is replaced by 44.1 kHz, so the
    // divisions by the rate below are always defined.
    sampleRate = rate > minimumRateHz ? rate : fallbackRateHz;

    auto& n = network;
    int total = 0;
    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        n.lineLength[i] = bufferLength (sampleRate, lineBufferSeconds[i]);
        n.lineStart[i] = total;
        // All lines share one allocation. The mirrorSamples slots after each line are not part of
        // lineLength, so they count towards where the next line starts but not towards where this
        // one wraps.
        total += n.lineLength[i] + mirrorSamples;
        n.lengthAsFloat[i] = (float) n.lineLength[i];
        n.maxDelay[i] = (float) (n.lineLength[i] - guardSamples);
    }
    lineStorage.assign ((size_t) total, 0.0f);
    // The network keeps a raw pointer into lineStorage, so it has to be set again whenever the
    // vector is reassigned.
    n.storage = lineStorage.data();
    wideKernel = simd::useAvx2();

    for (size_t d = 0; d < (size_t) numDiffusers; ++d)
    {
        diffuserLength[d] = bufferLength (sampleRate, diffuserSeconds[d]);
        diffusers[d].assign ((size_t) diffuserLength[d], 0.0f);
    }

    lfoIncrement = (float) (lfoRadiansPerSecond / sampleRate);
    // The modulation depth in samples, 16.8 at 48 kHz. safeChunkLength subtracts it from the
    // shortest delay.
    n.modulationDepth = (float) (sampleRate * modulationDepthSeconds);
    // One-pole coefficient with a time constant of 25 ms: at 48 kHz 1 - exp (-1 / 1200), about
    // 0.00083 per sample.
    n.delaySmoothing = (float) (1.0 - std::exp (-1.0 / (sampleRate * delayGlideSeconds)));
    for (auto& g : gainSmoothed)
        g.reset (sampleRate, gainRampSeconds);
    dampingPoleSmoothed.reset (sampleRate, gainRampSeconds);
    // Makes the next setSizeAndDamping set gains and damping at once instead of ramping from
    // values that belong to the earlier preparation.
    settingsApplied = false;

    prepared = true;
    reset();
}

void FdnReverb::reset() noexcept
{
    std::fill (lineStorage.begin(), lineStorage.end(), 0.0f);
    // Slots below clearedUpTo count as zeroed since the last reset; when it equals the storage
    // size, no clearing is pending.
    clearedUpTo = lineStorage.size();
    resetState();
}

void FdnReverb::resetLater() noexcept
{
    // Only marks the lines as uncleared, so that the large fill can be spread over calls to
    // clearSome. Whatever is left when process next runs is cleared there, before any line is
    // read.
    clearedUpTo = 0;
    resetState();
}

void FdnReverb::clearSome (int count) noexcept
{
    // A negative count clears nothing, and the end stops at the storage size, so extra calls after
    // the last slot do no harm.
    const auto end = std::min (lineStorage.size(), clearedUpTo + (size_t) std::max (0, count));
    std::fill (lineStorage.begin() + (std::ptrdiff_t) clearedUpTo, lineStorage.begin() + (std::ptrdiff_t) end, 0.0f);
    clearedUpTo = end;
}

void FdnReverb::resetState() noexcept
{
    // The diffusers are cleared at once even for resetLater, because they are small: about 820
    // samples at 48 kHz against some 35,000 in the lines.
    for (auto& diffuser : diffusers)
        std::fill (diffuser.begin(), diffuser.end(), 0.0f);

    network.writePos.fill (0);
    diffuserPos.fill (0);
    network.dampingState.fill (0.0f);
    network.lowState.fill (0.0f);
    lfoPhase = 0.0f;

    // A silent network has nothing to ramp through.
    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        gainSmoothed[i].setCurrentAndTargetValue (gainSmoothed[i].getTargetValue());
        network.feedbackGain[i] = gainSmoothed[i].getTargetValue();
    }
    dampingPoleSmoothed.setCurrentAndTargetValue (dampingPoleSmoothed.getTargetValue());
    network.dampingPole.fill (dampingPoleSmoothed.getTargetValue());
    network.dampingGain.fill (1.0f - dampingPoleSmoothed.getTargetValue());
}

std::array<OnePole, FdnReverb::numLines> FdnReverb::getDampingFilters() const noexcept
{
    std::array<OnePole, numLines> filters;
    // Takes the pole that the damping is heading for, not its value partway through a ramp,
    // together with the filter states as they are now.
    const auto pole = dampingPoleSmoothed.getTargetValue();
    for (size_t i = 0; i < (size_t) numLines; ++i)
        filters[i] = { 1.0f - pole, pole, network.dampingState[i] };
    return filters;
}

bool FdnReverb::runRamps (int numSamples) noexcept
{
    // One moving value is enough to fill the ramps for all. With everything settled the function
    // returns false, and the constants in network apply to the chunk.
    bool ramping = dampingPoleSmoothed.isSmoothing();
    for (const auto& g : gainSmoothed)
        ramping = ramping || g.isSmoothing();
    if (! ramping)
        return false;

    auto& n = network;
    for (int k = 0; k < numSamples; ++k)
    {
        for (size_t i = 0; i < (size_t) numLines; ++i)
            chunkGains[(size_t) k * numLines + i] = gainSmoothed[i].getNextValue();
        const auto pole = dampingPoleSmoothed.getNextValue();
        chunkDampingPole[(size_t) k] = pole;
        // Derived from the pole rather than ramped by itself, so gain and pole add up to 1 at
        // every sample.
        chunkDampingGain[(size_t) k] = 1.0f - pole;
    }
    // Needs at least one sample, or the subtraction would wrap round; process passes chunks of 1
    // or more. The last values are kept in network for later chunks that have no ramp.
    const auto last = (size_t) numSamples - 1;
    for (size_t i = 0; i < (size_t) numLines; ++i)
        n.feedbackGain[i] = chunkGains[last * numLines + i];
    n.dampingPole.fill (chunkDampingPole[last]);
    n.dampingGain.fill (chunkDampingGain[last]);
    return true;
}

void FdnReverb::setSizeAndDamping (float size, float damping) noexcept
{
    if (! prepared)
        return;

    const auto s = std::clamp (size, 0.0f, 1.0f);
    const auto d = std::clamp (damping, 0.0f, 1.0f);

    // Size 0 to 1 gives decay times of 0.55 to 9 s, rising with the square so that low settings
    // change gently. Size 0.5 gives 0.55 + 8.45 x 0.25 = 2.66 s and a delay scale of 1.11.
    const auto t60Seconds = std::max (0.05f, 0.55f + 8.45f * s * s);
    const auto scale = 0.42f + 1.38f * s;
    // Damping 0 to 1 moves the corner down from 11 kHz to 1.6 kHz.
    const auto dampingHz = std::max (10.0f, 11000.0f - 9400.0f * d);

    OnePole dampingCorner, lowCorner;
    dampingCorner.setLowpassCorner (dampingHz, sampleRate);
    lowCorner.setLowpassCorner (lowFilterHz, sampleRate);

    auto& n = network;
    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        auto target = (float) (baseDelayMs[i] * 0.001 * scale * sampleRate);
        // Keeps the delay between 4 samples and the line length less the guard, the same upper
        // limit as maxDelay.
        target = target < minDelaySamples ? minDelaySamples : std::min ((float) (n.lineLength[i] - guardSamples), target);

        n.targetDelay[i] = target;
        // A line without a delay yet starts at its target; one that already has a delay keeps it
        // and only receives the new target.
        if (n.currentDelay[i] <= 0.0f)
            n.currentDelay[i] = target;

        // The gain per trip that reaches -60 dB after t60Seconds, so longer lines get a lower gain
        // and all fade equally fast. At size 1 and 48 kHz the first line has 2566 samples, giving
        // 10^(-3 x 2566 / 432000) = 0.96.
        const auto gain = std::pow (10.0, -3.0 * target / (t60Seconds * sampleRate));
        targetGain[i] = std::clamp ((float) gain, 0.0f, maxFeedbackGain);

        // The first settings after prepare apply at once; later ones ramp.
        if (settingsApplied)
        {
            gainSmoothed[i].setTargetValue (targetGain[i]);
        }
        else
        {
            gainSmoothed[i].setCurrentAndTargetValue (targetGain[i]);
            n.feedbackGain[i] = targetGain[i];
            n.dampingGain[i] = dampingCorner.gain;
            n.dampingPole[i] = dampingCorner.pole;
        }
        // Depends only on the fixed corner and the sample rate, so it needs no ramp.
        n.lowGain[i] = lowCorner.gain;
        n.lowPole[i] = lowCorner.pole;
    }

    if (settingsApplied)
        dampingPoleSmoothed.setTargetValue (dampingCorner.pole);
    else
        dampingPoleSmoothed.setCurrentAndTargetValue (dampingCorner.pole);
    settingsApplied = true;
}

void FdnReverb::diffuse (float* mono, int numSamples) noexcept
{
    // Each all-pass runs over the whole chunk before the next: the same sums in the same order as
    // sample by sample. Within one run up to the wrap no sample reads a slot written in that run.
    for (size_t d = 0; d < (size_t) numDiffusers; ++d)
    {
        auto* buffer = diffusers[d].data();
        const int length = diffuserLength[d];
        int pos = diffuserPos[d];
        const float g = diffusion;

        for (int done = 0; done < numSamples;)
        {
            // Stops at the end of the buffer, so the inner loop needs no wrap test. With length
            // 211 and position 200, 32 samples are done as 11 and then 21.
            const int run = std::min (numSamples - done, length - pos);
            float* m = mono + done;
            float* slot = buffer + pos;
            for (int j = 0; j < run; ++j)
            {
                // The output has to be computed before the slot is overwritten, as it uses the old
                // content. An impulse of 1 into an empty buffer gives -g now and leaves 1 - g x g
                // in the slot, which comes out length samples later.
                const auto y = slot[j] - g * m[j];
                slot[j] = m[j] + g * y;
                m[j] = y;
            }
            done += run;
            pos += run;
            if (pos >= length)
                pos = 0;
        }
        diffuserPos[d] = pos;
    }
}

void FdnReverb::runModulation (float* phaseOut, float* sinOut, float* cosOut, int numSamples) noexcept
{
    // The phase accumulates in single precision exactly as it always has; only its sine is cheaper.
    auto phase = lfoPhase;
    for (int k = 0; k < numSamples; ++k)
    {
        phaseOut[k] = phase;
        phase += lfoIncrement;
        // One subtraction is enough because a step is below 0.001 rad at the rates prepare
        // accepts. The phase stays between 0 and about 2 pi, inside the 0 to 8 that sinCos
        // handles.
        phase = phase > twoPi ? phase - twoPi : phase;
    }
    lfoPhase = phase;

    // Fills up to the next multiple of eight, for example slots 13 to 15 after 13 samples, because
    // the sine functions read whole registers.
    for (int k = numSamples; k < chunkSamples && (k & 7) != 0; ++k)
        phaseOut[k] = 0.0f;

   #if QUARRICK_FRAGMENT_AVX2
    if (wideKernel)
        avx2::sinCosOfPhases (phaseOut, sinOut, cosOut, numSamples);
    else
   #endif
        baseline::sinCosOfPhases (phaseOut, sinOut, cosOut, numSamples);
}

int FdnReverb::safeChunkLength (int wanted) const noexcept
{
    // Sample k of a chunk reads two slots that lie delay and delay - 1 behind it.
    float shortest = network.currentDelay[0];
    // The current delay glides towards its target, so the shorter of the two bounds what a line
    // can reach during the chunk.
    for (size_t i = 0; i < (size_t) numLines; ++i)
        shortest = std::min ({ shortest, network.currentDelay[i], network.targetDelay[i] });
    const auto delay = std::max (minDelaySamples, shortest - network.modulationDepth);
    // With delay - 1 samples, the last sample k = delay - 2 reads at the latest slot -1, just
    // before the chunk. At size 0 and 48 kHz the shortest line gives 598.75 - 16.8 = 581.95 and so
    // up to 580 samples; at the minimum delay of 4 it is 3. wanted has to be at least 1 for the
    // clamp to be valid.
    return std::clamp ((int) delay - 1, 1, wanted);
}

void FdnReverb::process (float* left, float* right, int numSamples) noexcept
{
    if (! prepared || left == nullptr || right == nullptr || numSamples <= 0)
        return;

    // Finishes a clear that resetLater began, so old echoes cannot sound. The cost of what is left
    // falls on this block.
    if (clearedUpTo < lineStorage.size())
        clearSome ((int) (lineStorage.size() - clearedUpTo));

    for (int done = 0; done < numSamples;)
    {
        // Worked out anew for each chunk, as the current delays may have moved during the one
        // before.
        const int count = safeChunkLength (std::min (chunkSamples, numSamples - done));
        float* const chunkLeft = left + done;
        float* const chunkRight = right + done;

        // The mono mix is copied out first, since diffuse works in place and the channel buffers
        // themselves go to the network.
        for (int k = 0; k < count; ++k)
            chunkMono[(size_t) k] = 0.5f * (chunkLeft[k] + chunkRight[k]);

        diffuse (chunkMono.data(), count);
        runModulation (chunkPhase.data(), chunkSin.data(), chunkCos.data(), count);

        Chunk chunk { chunkMono.data(), chunkPhase.data(), chunkSin.data(), chunkCos.data(), chunkLeft, chunkRight, count };
        // Called once per chunk with the chunk's own count, because it advances the smoothers by
        // that many samples. The ramp pointers are set only when it has filled the arrays.
        if (runRamps (count))
        {
            chunk.gainRamp = chunkGains.data();
            chunk.dampingGainRamp = chunkDampingGain.data();
            chunk.dampingPoleRamp = chunkDampingPole.data();
        }
       #if QUARRICK_FRAGMENT_AVX2
        // The choice was made in prepare, and both kernels take the same network and chunk.
        if (wideKernel)
            avx2::runNetwork (network, chunk);
        else
       #endif
            baseline::runNetwork (network, chunk);

        done += count;
    }
}
} // namespace quarrick
