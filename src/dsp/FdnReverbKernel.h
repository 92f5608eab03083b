#pragma once

#include <cstring>
#include "BatchMath.h"
#include "FdnNetwork.h"

// The network's inner loop, written against eight lanes, one per line: one AVX register in the AVX2
// copy, two SSE2 registers in the baseline (simd::Lanes8). The shuffles, the gather and the
// transposes are spelled per register width.
namespace quarrick::kernels
{
namespace fdn
{
    using detail::FdnNetwork;
    constexpr int numLines = FdnNetwork::numLines;
    constexpr int chunkSamples = FdnNetwork::chunkSamples;
    constexpr int mirrorSamples = FdnNetwork::mirrorSamples;

    constexpr float lowCutAmount = 0.28f;
    constexpr float saturatorDrive = 0.9f;
    constexpr float saturatorMakeup = 1.111111f;
    constexpr float outputGain = 0.45f;
    constexpr float hadamardScale = 0.35355338f; // 1 / sqrt (8)
    constexpr float halfSqrt2 = 0.70710678f;
    constexpr float quarterPi = 0.78539816f;

    // sin (i pi/4 + phase) = sin (phase) cos (i pi/4) + cos (phase) sin (i pi/4): the eight
    // modulation sines are rotations of one phasor.
    alignas (32) constexpr float rotationCos[numLines] { 1.0f, halfSqrt2, 0.0f, -halfSqrt2, -1.0f, -halfSqrt2, 0.0f, halfSqrt2 };
    alignas (32) constexpr float rotationSin[numLines] { 0.0f, halfSqrt2, 1.0f, halfSqrt2, 0.0f, -halfSqrt2, -1.0f, -halfSqrt2 };
    alignas (32) constexpr float inputSign[numLines] { hadamardScale, -hadamardScale, hadamardScale, -hadamardScale,
                                                       hadamardScale, -hadamardScale, hadamardScale, -hadamardScale };

    // The angle offsets i pi/4 as single precision rounds them, and how far that is from the exact angle.
    constexpr float offsetAngle (int i) noexcept { return (float) i * quarterPi; }
    alignas (32) constexpr float offsetAngles[numLines] {
        offsetAngle (0), offsetAngle (1), offsetAngle (2), offsetAngle (3), offsetAngle (4), offsetAngle (5), offsetAngle (6), offsetAngle (7)
    };
    constexpr float offsetError (int i) noexcept { return (float) ((double) offsetAngle (i) - i * 0.78539816339744830962); }
    alignas (32) constexpr float offsetErrors[numLines] {
        offsetError (0), offsetError (1), offsetError (2), offsetError (3), offsetError (4), offsetError (5), offsetError (6), offsetError (7)
    };

    template <class A>
    using Lanes = simd::Lanes8<A>;
    template <class A>
    using LaneInts = simd::Lanes8<A, std::int32_t>;

    template <class A>
    constexpr bool oneRegister = Lanes<A>::parts == 1;

    /** Fast Walsh-Hadamard transform in natural order. */
    template <class A>
    QUARRICK_SIMD_INLINE Lanes<A> walshHadamard (const Lanes<A>& v) noexcept
    {
        using R = typename simd::Floats<A>::register_type;
        if constexpr (oneRegister<A>)
        {
            const R strideOne { 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f };
            const R strideTwo { 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f };
            const R strideFour { 1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
            R x = v.part[0];
            x = __builtin_shufflevector (x, x, 0, 0, 2, 2, 4, 4, 6, 6) + __builtin_shufflevector (x, x, 1, 1, 3, 3, 5, 5, 7, 7) * strideOne;
            x = __builtin_shufflevector (x, x, 0, 1, 0, 1, 4, 5, 4, 5) + __builtin_shufflevector (x, x, 2, 3, 2, 3, 6, 7, 6, 7) * strideTwo;
            x = __builtin_shufflevector (x, x, 0, 1, 2, 3, 0, 1, 2, 3) + __builtin_shufflevector (x, x, 4, 5, 6, 7, 4, 5, 6, 7) * strideFour;
            return { { simd::Floats<A> (x) } };
        }
        else
        {
            // Strides 1 and 2 inside each half, 4 across.
            const R plusMinus { 1.0f, -1.0f, 1.0f, -1.0f };
            const R plusPlusMinusMinus { 1.0f, 1.0f, -1.0f, -1.0f };
            const auto half = [&] (R x) noexcept {
                x = __builtin_shufflevector (x, x, 0, 0, 2, 2) + __builtin_shufflevector (x, x, 1, 1, 3, 3) * plusMinus;
                return simd::Floats<A> (__builtin_shufflevector (x, x, 0, 1, 0, 1) + __builtin_shufflevector (x, x, 2, 3, 2, 3) * plusPlusMinusMinus);
            };
            const auto lo = half (v.part[0]);
            const auto hi = half (v.part[1]);
            return { { lo + hi, lo - hi } };
        }
    }

    /** base[index] and base[index + 1] for each lane. */
    template <class A>
    QUARRICK_SIMD_INLINE void gatherPairs (const float* base, const LaneInts<A>& index, Lanes<A>& here, Lanes<A>& next) noexcept
    {
#if XSIMD_WITH_AVX2
        if constexpr (oneRegister<A>)
        {
            // Each pair as one 64-bit element: four elements per gather are much cheaper than eight.
            const __m256i indices = index.part[0];
            const auto* pairs = reinterpret_cast<const double*> (base);
            const auto all = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
            const auto gather = [&] (__m128i at) noexcept { return _mm256_castpd_ps (_mm256_mask_i32gather_pd (_mm256_setzero_pd(), pairs, at, all, 4)); };
            const auto low = gather (_mm256_castsi256_si128 (indices));
            const auto high = gather (_mm256_extracti128_si256 (indices, 1));
            // low: h0 n0 h1 n1 | h2 n2 h3 n3; shuffles give h0 h1 h4 h5 | h2 h3 h6 h7, the permute restores the order.
            here.part[0] = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (_mm256_shuffle_ps (low, high, 0x88)), 0xd8));
            next.part[0] = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (_mm256_shuffle_ps (low, high, 0xdd)), 0xd8));
            return;
        }
#endif
        if constexpr (! oneRegister<A>)
        {
            using V = simd::Floats<A>;
            alignas (32) std::int32_t at[numLines];
            index.store (at);
#if XSIMD_WITH_SSE2
            // Each pair in one 64-bit load; two shuffles per four lanes part them into here and next.
            const auto pairAt = [&] (int i) noexcept {
                double pair;
                std::memcpy (&pair, base + at[i], sizeof pair);
                return _mm_set_sd (pair);
            };
            for (int half = 0; half < 2; ++half)
            {
                const int i = 4 * half;
                const auto low = _mm_castpd_ps (_mm_unpacklo_pd (pairAt (i), pairAt (i + 1)));      // h0 n0 h1 n1
                const auto high = _mm_castpd_ps (_mm_unpacklo_pd (pairAt (i + 2), pairAt (i + 3))); // h2 n2 h3 n3
                here.part[half] = V (_mm_shuffle_ps (low, high, 0x88));
                next.part[half] = V (_mm_shuffle_ps (low, high, 0xdd));
            }
#else
            here = { { V { base[at[0]], base[at[1]], base[at[2]], base[at[3]] }, V { base[at[4]], base[at[5]], base[at[6]], base[at[7]] } } };
            next = { { V { base[at[0] + 1], base[at[1] + 1], base[at[2] + 1], base[at[3] + 1] },
                       V { base[at[4] + 1], base[at[5] + 1], base[at[6] + 1], base[at[7] + 1] } } };
#endif
        }
    }

#if XSIMD_WITH_AVX
    /** Rows r[i] become columns: lane i of column j, stored at out + j * stride, is r[i][j]. */
    template <class A>
    QUARRICK_SIMD_INLINE void transpose8 (const __m256 (&r)[8], float* out, int stride) noexcept
    {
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
        _mm256_storeu_ps (out + 4 * stride, _mm256_permute2f128_ps (u0, u4, 0x31));
        _mm256_storeu_ps (out + 5 * stride, _mm256_permute2f128_ps (u1, u5, 0x31));
        _mm256_storeu_ps (out + 6 * stride, _mm256_permute2f128_ps (u2, u6, 0x31));
        _mm256_storeu_ps (out + 7 * stride, _mm256_permute2f128_ps (u3, u7, 0x31));
    }

#endif

    /** Floats of one row of samples: a register's worth. */
    template <class A>
    constexpr int rowBlock = (int) simd::Floats<A>::size;

    /** Sample-major lanes to line-major rows, a register's worth of samples at a time; count is a
        multiple of rowBlock. */
    template <class A>
    QUARRICK_SIMD_INLINE void transposeToRows (const Lanes<A>* samples, int count, float (&rows)[numLines][chunkSamples]) noexcept
    {
        if constexpr (oneRegister<A>)
        {
#if XSIMD_WITH_AVX
            for (int k = 0; k < count; k += 8)
            {
                __m256 in[8];
                for (int j = 0; j < 8; ++j)
                    in[j] = samples[k + j].part[0];
                transpose8<A> (in, rows[0] + k, chunkSamples);
            }
#endif
        }
        else
        {
            using R = typename simd::Floats<A>::register_type;
            const auto transpose4 = [] (R a, R b, R c, R d, float* out0, float* out1, float* out2, float* out3) noexcept {
                const R ab0 = __builtin_shufflevector (a, b, 0, 4, 1, 5), ab1 = __builtin_shufflevector (a, b, 2, 6, 3, 7);
                const R cd0 = __builtin_shufflevector (c, d, 0, 4, 1, 5), cd1 = __builtin_shufflevector (c, d, 2, 6, 3, 7);
                const R r0 = __builtin_shufflevector (ab0, cd0, 0, 1, 4, 5), r1 = __builtin_shufflevector (ab0, cd0, 2, 3, 6, 7);
                const R r2 = __builtin_shufflevector (ab1, cd1, 0, 1, 4, 5), r3 = __builtin_shufflevector (ab1, cd1, 2, 3, 6, 7);
                std::memcpy (out0, &r0, sizeof r0);
                std::memcpy (out1, &r1, sizeof r1);
                std::memcpy (out2, &r2, sizeof r2);
                std::memcpy (out3, &r3, sizeof r3);
            };
            for (int k = 0; k < count; k += 4)
            {
                const auto* s = samples + k;
                transpose4 (s[0].part[0], s[1].part[0], s[2].part[0], s[3].part[0], rows[0] + k, rows[1] + k, rows[2] + k, rows[3] + k);
                transpose4 (s[0].part[1], s[1].part[1], s[2].part[1], s[3].part[1], rows[4] + k, rows[5] + k, rows[6] + k, rows[7] + k);
            }
        }
    }

#if XSIMD_WITH_AVX
    /** Reads through one window of consecutive slots per line, loaded and transposed eight slots at
        a time. Gives up (false) unless every sample reads the first sample's slot, shifted by its
        index, or the slot after it. Measured: windows of two-register lanes cost more than reading
        sample by sample, so only the one-register kernel reads this way. */
    template <class A, class Mix>
    QUARRICK_SIMD_INLINE bool readWindows (const float* storage, const LaneInts<A>& start, const int* lineLengths,
                                           const LaneInts<A>* wholes, int count, Mix&& mixAt) noexcept
    {
        static_assert (oneRegister<A>);
        if (count <= 0)
            return false;

        using I = LaneInts<A>;
        const auto length = I::load (lineLengths);
        const auto half = I::map ([] (simd::Ints<A> x) { return x >> 1; }, length);
        const auto zero = I::broadcast (0);
        const auto first = wholes[0];

        alignas (32) I offsets[chunkSamples];
        auto lowest = zero, highest = zero;
        for (int k = 0; k < count; ++k)
        {
            auto d = wholes[k] - k - first;
            d = select (d > half, d - length, d);
            d = select (d < zero - half, d + length, d);
            offsets[k] = d;
            lowest = select (d < lowest, d, lowest);
            highest = select (d > highest, d, highest);
        }
        if (xsimd::any ((highest - lowest).part[0] > 1))
            return false;

        auto base = first + lowest;
        base = select (base < 0, base + length, base);
        alignas (32) std::int32_t at[numLines];
        (base + start).store (at);

        alignas (32) Lanes<A> window[chunkSamples + 8];
        for (int j = 0; j < count + 2; j += 8)
        {
            __m256 rows[8];
            for (int i = 0; i < numLines; ++i)
                rows[i] = _mm256_loadu_ps (storage + at[i] + j);
            transpose8<A> (rows, reinterpret_cast<float*> (window + j), numLines);
        }

        for (int k = 0; k < count; ++k)
        {
            const auto later = xsimd::bitwise_cast (offsets[k].part[0] != lowest.part[0]);
            mixAt (k, Lanes<A> { { simd::selectBits (later, window[k + 1].part[0], window[k].part[0]) } },
                   Lanes<A> { { simd::selectBits (later, window[k + 2].part[0], window[k + 1].part[0]) } });
        }
        return true;
    }
#endif

    template <bool ramping, class A>
    QUARRICK_SIMD_INLINE void runChunk (FdnNetwork& n, const detail::FdnChunk& chunk) noexcept
    {
        using L = Lanes<A>;
        using I = LaneInts<A>;
        using simd::max;
        using simd::min;
        using simd::select;

        auto current = L::load (n.currentDelay);
        const auto gain = L::load (n.feedbackGain) * hadamardScale;
        const auto longest = L::load (n.maxDelay);
        const auto length = L::load (n.lengthAsFloat);
        const auto start = I::load (n.lineStart);
        const auto cosRotation = L::load (rotationCos);
        const auto sinRotation = L::load (rotationSin);
        const auto sign = L::load (inputSign);
        const auto offsetAngle = L::load (offsetAngles);
        const auto offsetError = L::load (offsetErrors);
        auto dampG = L::load (n.dampingGain);
        auto dampP = L::load (n.dampingPole);
        auto dampS = L::load (n.dampingState);
        const auto lowG = L::load (n.lowGain);
        const auto lowP = L::load (n.lowPole);
        auto lowS = L::load (n.lowState);
        auto position = simd::toFloat (I::load (n.writePos));

        const float* const storage = n.storage;
        const bool gliding = chunk.glideStep != nullptr;
        const bool fading = chunk.fade != nullptr;
        const auto glideStart = gliding ? L::load (chunk.glideStart) : L::broadcast (0.0f);
        const auto glideStep = gliding ? L::load (chunk.glideStep) : L::broadcast (0.0f);
        const auto incoming = fading ? L::load (chunk.incomingDelay) : L::broadcast (0.0f);

        // Loops split by what they wait for: only the filter states carry from one sample to the next,
        // so the reads, the mixing and the saturator of many samples are in flight at once.
        alignas (32) L taps[chunkSamples], mixed[chunkSamples];
        const int count = chunk.numSamples;

        // Where each line reads at each sample: whole slot and fraction.
        alignas (32) I wholes[chunkSamples], incomingWholes[chunkSamples];
        alignas (32) L fractions[chunkSamples], incomingFractions[chunkSamples];

        const auto minDelay = L::broadcast (detail::fdnMinDelaySamples);
        const auto zero = L::broadcast (0.0f);
        for (int k = 0; k < count; ++k)
        {
            if (gliding)
                current = glideStart + glideStep * (float) (chunk.glideDone + k + 1);

            // The rotated phasor gives sin and cos of phase + i pi/4 exactly; a first-order step moves
            // them to the single-precision angle the sine is meant to be taken of, so the modulation
            // stays within a few ulps of sin ((float) i * quarterPi + phase).
            const auto phase = chunk.phase[k];
            const auto lfoSin = chunk.sine[k];
            const auto lfoCos = chunk.cosine[k];
            const auto rotatedSin = lfoSin * cosRotation + lfoCos * sinRotation;
            const auto rotatedCos = lfoCos * cosRotation - lfoSin * sinRotation;
            const auto angle = offsetAngle + phase;
            const auto beforeRounding = angle - offsetAngle;
            const auto roundingError = (offsetAngle - (angle - beforeRounding)) + (L::broadcast (phase) - beforeRounding);
            const auto modulation = rotatedSin + (offsetError - roundingError) * rotatedCos;
            const auto readAt = [&] (const L& at, I& whole, L& fraction) noexcept {
                auto delay = at + n.modulationDepth * modulation;
                delay = select (delay < minDelay, minDelay, min (longest, delay));
                auto r = position - delay;
                r = select (r < zero, r + length, r);
                whole = simd::truncateToInt (r);
                fraction = r - simd::toFloat (whole);
            };
            readAt (current, wholes[k], fractions[k]);
            if (fading)
                readAt (incoming, incomingWholes[k], incomingFractions[k]);

            const auto advanced = position + 1.0f;
            position = select (advanced < length, advanced, zero);
        }

        const auto mixTap = [&] (int k, const L& tap) noexcept {
            taps[k] = tap;
            auto g = gain;
            if constexpr (ramping)
                g = L::load (chunk.gainRamp + (size_t) k * numLines) * hadamardScale;
            mixed[k] = walshHadamard (tap * g);
        };
        const auto mixAt = [&] (int k, const L& here, const L& next) noexcept { mixTap (k, here + (next - here) * fractions[k]); };

        // Away from a size glide the modulation moves a read by far less than a sample over a chunk, so
        // each line reads a window of consecutive slots, loaded eight at a time and transposed.
        bool windowed = false;
#if XSIMD_WITH_AVX
        if constexpr (oneRegister<A>)
            windowed = ! gliding && ! fading && readWindows<A> (storage, start, n.lineLength, wholes, count, mixAt);
#endif
        if (fading)
        {
            // Both heads of every line; the mix of the two is the line's tap, heard and fed back.
            for (int k = 0; k < count; ++k)
            {
                L here, next, incomingHere, incomingNext;
                gatherPairs<A> (storage, wholes[k] + start, here, next);
                gatherPairs<A> (storage, incomingWholes[k] + start, incomingHere, incomingNext);
                const auto outgoing = here + (next - here) * fractions[k];
                const auto arriving = incomingHere + (incomingNext - incomingHere) * incomingFractions[k];
                mixTap (k, outgoing + (arriving - outgoing) * chunk.fade[k]);
            }
        }
        else if (! windowed)
        {
            for (int k = 0; k < count; ++k)
            {
                L here, next;
                gatherPairs<A> (storage, wholes[k] + start, here, next);
                mixAt (k, here, next);
            }
        }

        auto loudest = zero;
        for (int k = 0; k < count; ++k)
        {
            if constexpr (ramping)
            {
                dampG = L::broadcast (chunk.dampingGainRamp[k]);
                dampP = L::broadcast (chunk.dampingPoleRamp[k]);
            }
            const auto y = dampG * mixed[k] + dampP * dampS;
            dampS = y;
            const auto z = lowG * y + lowP * lowS;
            lowS = z;
            const auto u = saturatorDrive * (y - lowCutAmount * z);
            mixed[k] = u;
            loudest = max (loudest, simd::abs (u));
        }

        // A quiet chunk needs only the series part of tanh; the result is the same to the bit.
        const auto saturate = [&] (auto&& tanhOf) noexcept {
            for (int k = 0; k < count; ++k)
                mixed[k] = sign * chunk.mono[k] + tanhOf (mixed[k]) * saturatorMakeup;
        };
        if (simd::all (loudest < fastmath::tanhSeriesLimit))
            saturate ([] (const L& u) noexcept { return fastmath::tanhOfSmall (u); });
        else
            saturate ([] (const L& u) noexcept { return fastmath::tanh (u); });

        current.store (n.currentDelay);
        dampS.store (n.dampingState);
        lowS.store (n.lowState);

        // From here on, line by line over time: rows[i][k] is line i at sample k.
        constexpr int block = rowBlock<A>;
        const int padded = (count + block - 1) / block * block;
        for (int k = count; k < padded; ++k)
            taps[k] = mixed[k] = zero;
        alignas (32) float rows[numLines][chunkSamples];

        // The chunk's writes: one run up to the wrap, one after it, and the mirror of the first slots.
        const auto copy = [] (const float* from, const float* end, float* to) noexcept {
            if (end > from)
                std::memmove (to, from, sizeof (float) * (size_t) (end - from));
        };
        transposeToRows<A> (mixed, padded, rows);
        for (size_t i = 0; i < (size_t) numLines; ++i)
        {
            float* line = n.storage + n.lineStart[i];
            const int lineLength = n.lineLength[i];
            const int pos = n.writePos[i];
            const int untilEnd = lineLength - pos;
            const int first = count < untilEnd ? count : untilEnd;
            copy (rows[i], rows[i] + first, line + pos);
            copy (rows[i] + first, rows[i] + count, line);
            if (pos < mirrorSamples)
            {
                const int mirrorEnd = pos + first < mirrorSamples ? pos + first : mirrorSamples;
                copy (line + pos, line + mirrorEnd, line + lineLength + pos);
            }
            if (first < count)
            {
                const int wrapped = count - first < mirrorSamples ? count - first : mirrorSamples;
                copy (line, line + wrapped, line + lineLength);
            }
            n.writePos[i] = first < count ? count - first : (pos + count == lineLength ? 0 : pos + count);
        }

        // Output taps: left takes the lines with signs + - + - + - + -, right + + - - + + - -, summed in
        // the order the per-sample sums always had.
        using Row = simd::Floats<A>;
        transposeToRows<A> (taps, padded, rows);
        for (int k = 0; k < padded; k += block)
        {
            const auto row = [&] (int i) noexcept { return Row::load_aligned (rows[i] + k); };
            const auto p0 = row (0) + row (4), p1 = row (1) + row (5), p2 = row (2) + row (6), p3 = row (3) + row (7);
            const auto outL = (p0 - p1) + (p2 - p3);
            const auto outR = (p0 + p1) - (p2 + p3);

            // Both reads first: in mono both pointers name one channel, which ends as the right sum.
            const int m = block < count - k ? block : count - k;
            alignas (32) float inL[block] = {}, inR[block] = {};
            std::memcpy (inL, chunk.left + k, sizeof (float) * (size_t) m);
            std::memcpy (inR, chunk.right + k, sizeof (float) * (size_t) m);
            const auto newL = Row::load_aligned (inL) + outputGain * (hadamardScale * outL);
            const auto newR = Row::load_aligned (inR) + outputGain * (hadamardScale * outR);
            newL.store_aligned (inL);
            newR.store_aligned (inR);
            std::memcpy (chunk.left + k, inL, sizeof (float) * (size_t) m);
            std::memcpy (chunk.right + k, inR, sizeof (float) * (size_t) m);
        }
    }
} // namespace fdn

template <class A>
void runFdnNetwork (detail::FdnNetwork& n, const detail::FdnChunk& chunk) noexcept
{
    if (chunk.gainRamp != nullptr)
        fdn::runChunk<true, A> (n, chunk);
    else
        fdn::runChunk<false, A> (n, chunk);
}

template <class A>
void fdnSinCos (const float* phase, float* sine, float* cosine, int count) noexcept
{
    using V = simd::Floats<A>;
    for (int k = 0; k < count; k += (int) V::size)
    {
        V sines, cosines;
        fastmath::sinCos (V::load_unaligned (phase + k), sines, cosines);
        sines.store_unaligned (sine + k);
        cosines.store_unaligned (cosine + k);
    }
}
} // namespace quarrick::kernels
