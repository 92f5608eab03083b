#pragma once

#include <algorithm>
#include <cstring>
#include "dsp/simd/BatchMath.h"
#include "FdnNetwork.h"

// The network over one chunk. The reads, the modulation and the saturator run line by line over
// time (a row of samples per register); the mixing and the filters sample by sample on eight lanes,
// one per line (one AVX register in the AVX2 copy, two SSE2 registers in the baseline).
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
    using Row = simd::Floats<A>;

    /** Samples of one row (one line over time) in a register. */
    template <class A>
    constexpr int rowBlock = (int) Row<A>::size;

    using Rows = float[numLines][chunkSamples];

    /** Fast Walsh-Hadamard transform in natural order. Each step adds a lane's partner to the lane,
        negated in the upper lane of each pair: the same sums as x[j] + x[j + h] and x[j] - x[j + h]. */
    template <class A>
    QUARRICK_SIMD_INLINE Lanes<A> walshHadamard (const Lanes<A>& v) noexcept
    {
        using V = simd::Floats<A>;
        using Index = xsimd::batch<std::uint32_t, A>;
        if constexpr (Lanes<A>::parts == 1)
        {
            alignas (32) static constexpr float strideOne[8] { 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f };
            alignas (32) static constexpr float strideTwo[8] { 0.0f, 0.0f, -0.0f, -0.0f, 0.0f, 0.0f, -0.0f, -0.0f };
            alignas (32) static constexpr float strideFour[8] { 0.0f, 0.0f, 0.0f, 0.0f, -0.0f, -0.0f, -0.0f, -0.0f };
            auto x = v.part[0];
            x = xsimd::swizzle (x, xsimd::batch_constant<Index, 1, 0, 3, 2, 5, 4, 7, 6> {}) + (x ^ V::load_aligned (strideOne));
            x = xsimd::swizzle (x, xsimd::batch_constant<Index, 2, 3, 0, 1, 6, 7, 4, 5> {}) + (x ^ V::load_aligned (strideTwo));
            x = xsimd::swizzle (x, xsimd::batch_constant<Index, 4, 5, 6, 7, 0, 1, 2, 3> {}) + (x ^ V::load_aligned (strideFour));
            return { { x } };
        }
        else
        {
            // Strides 1 and 2 inside each half, 4 across.
            alignas (16) static constexpr float strideOne[4] { 0.0f, -0.0f, 0.0f, -0.0f };
            alignas (16) static constexpr float strideTwo[4] { 0.0f, 0.0f, -0.0f, -0.0f };
            const auto half = [] (V x) noexcept {
                x = xsimd::swizzle (x, xsimd::batch_constant<Index, 1, 0, 3, 2> {}) + (x ^ V::load_aligned (strideOne));
                return xsimd::swizzle (x, xsimd::batch_constant<Index, 2, 3, 0, 1> {}) + (x ^ V::load_aligned (strideTwo));
            };
            const auto lo = half (v.part[0]);
            const auto hi = half (v.part[1]);
            return { { lo + hi, lo - hi } };
        }
    }

    /** x[j] lane i becomes x[i] lane j. */
    template <class A>
    QUARRICK_SIMD_INLINE void transposeSquare (Row<A> (&x)[rowBlock<A>]) noexcept
    {
        using D = xsimd::batch<double, A>;
        const auto asD = [] (Row<A> a) noexcept { return xsimd::bitwise_cast<D> (a); };
        const auto asF = [] (D a) noexcept { return xsimd::bitwise_cast<Row<A>> (a); };
        if constexpr (rowBlock<A> == 4)
        {
            const auto t0 = xsimd::zip_lo (x[0], x[1]), t1 = xsimd::zip_hi (x[0], x[1]);
            const auto t2 = xsimd::zip_lo (x[2], x[3]), t3 = xsimd::zip_hi (x[2], x[3]);
            x[0] = asF (xsimd::zip_lo (asD (t0), asD (t2)));
            x[1] = asF (xsimd::zip_hi (asD (t0), asD (t2)));
            x[2] = asF (xsimd::zip_lo (asD (t1), asD (t3)));
            x[3] = asF (xsimd::zip_hi (asD (t1), asD (t3)));
        }
        else
        {
            // zip_lo and zip_hi work within each 128-bit half; the halves are joined last.
            Row<A> t[8], u[8];
            for (int j = 0; j < 8; j += 2)
            {
                t[j] = xsimd::zip_lo (x[j], x[j + 1]);
                t[j + 1] = xsimd::zip_hi (x[j], x[j + 1]);
            }
            for (int j = 0; j < 8; j += 4)
            {
                u[j] = asF (xsimd::zip_lo (asD (t[j]), asD (t[j + 2])));
                u[j + 1] = asF (xsimd::zip_hi (asD (t[j]), asD (t[j + 2])));
                u[j + 2] = asF (xsimd::zip_lo (asD (t[j + 1]), asD (t[j + 3])));
                u[j + 3] = asF (xsimd::zip_hi (asD (t[j + 1]), asD (t[j + 3])));
            }
            for (int j = 0; j < 4; ++j)
            {
                x[j] = simd::joinHalves<false> (u[j], u[j + 4]);
                x[j + 4] = simd::joinHalves<true> (u[j], u[j + 4]);
            }
        }
    }

    /** Samples k to k + rowBlock of the rows, as eight lanes each. */
    template <class A>
    QUARRICK_SIMD_INLINE void rowsToLanes (const Rows& rows, int k, Lanes<A>* out) noexcept
    {
        constexpr int w = rowBlock<A>;
        for (int part = 0; part < (int) Lanes<A>::parts; ++part)
        {
            Row<A> x[w];
            for (int j = 0; j < w; ++j)
                x[j] = Row<A>::load_aligned (rows[part * w + j] + k);
            transposeSquare<A> (x);
            for (int j = 0; j < w; ++j)
                out[j].part[(size_t) part] = x[j];
        }
    }

    template <class A>
    QUARRICK_SIMD_INLINE void lanesToRows (const Lanes<A>* in, int k, Rows& rows) noexcept
    {
        constexpr int w = rowBlock<A>;
        for (int part = 0; part < (int) Lanes<A>::parts; ++part)
        {
            Row<A> x[w];
            for (int j = 0; j < w; ++j)
                x[j] = in[j].part[(size_t) part];
            transposeSquare<A> (x);
            for (int j = 0; j < w; ++j)
                x[j].store_aligned (rows[part * w + j] + k);
        }
    }

    template <class A>
    QUARRICK_SIMD_INLINE Row<A> sampleOffsets() noexcept
    {
        alignas (32) static constexpr float offsets[8] { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f };
        return Row<A>::load_aligned (offsets);
    }

    /** Where a line's reads wrap to the end of the line over a chunk. */
    enum class Wrap
    {
        never,
        always,
        somewhere
    };

    template <class A, Wrap wrap, class DelayAt>
    QUARRICK_SIMD_INLINE void findSlots (float length, float writePos, int padded, DelayAt&& delayAt, float* fraction, float* slot,
                                         float* unwrapped) noexcept
    {
        using V = Row<A>;
        constexpr int w = rowBlock<A>;
        const auto zero = V (0.0f);
        const auto lengths = V (length);
        auto position = V (writePos) + sampleOffsets<A>();
        for (int k = 0; k < padded; k += w)
        {
            auto r = position - delayAt (k);
            position = position + (float) w;
            // r is never -0, so adding +0 leaves it as it is, and the wrap needs no select.
            if constexpr (wrap == Wrap::always)
                r = r + lengths;
            const auto wrapped = r < zero;
            if constexpr (wrap == Wrap::somewhere)
                r = r + (lengths & simd::maskBits (wrapped));
            const auto whole = simd::toFloat (simd::truncateToInt (r));
            (r - whole).store_aligned (fraction + k);
            whole.store_aligned (slot + k);
            // A run that crosses the line's start reads on into the copy of its first slots.
            if constexpr (wrap == Wrap::somewhere)
                (whole + xsimd::bitwise_andnot (lengths, simd::maskBits (wrapped))).store_aligned (unwrapped + k);
        }
    }

    /** One read head of one line over the chunk's samples (padded to whole rows): the interpolated
        tap at the delay delayAt (k) gives for samples k to k + rowBlock, which lies between
        shortest and longest. The write position counts on without wrapping: no sample of a chunk
        reaches the slot it writes, so position - delay is the same float as from the wrapped
        position. Where the slots read run on one by one, give or take one, they are loaded as a
        window of consecutive floats; else slot by slot. */
    template <class A, class DelayAt>
    QUARRICK_SIMD_INLINE void readHead (const float* line, float length, float writePos, int padded, float shortest, float longest,
                                        DelayAt&& delayAt, float* tap) noexcept
    {
        using V = Row<A>;
        constexpr int w = rowBlock<A>;
        alignas (32) float fraction[chunkSamples], slot[chunkSamples], unwrapped[chunkSamples];
        const auto steps = sampleOffsets<A>();
        // Mostly every read of the chunk lies on the same side of the line's start.
        const bool crossing = ! (writePos + (float) padded < shortest) && ! (writePos >= longest + 1.0f);
        if (crossing)
            findSlots<A, Wrap::somewhere> (length, writePos, padded, delayAt, fraction, slot, unwrapped);
        else if (writePos < shortest)
            findSlots<A, Wrap::always> (length, writePos, padded, delayAt, fraction, slot, unwrapped);
        else
            findSlots<A, Wrap::never> (length, writePos, padded, delayAt, fraction, slot, unwrapped);

        // The slots drift from one per sample by the delay's change, which mostly keeps one direction
        // over a chunk: the window starts at the lesser of the first and last sample's offset, and
        // the loop checks that every offset is that one or the next.
        const int last = padded - 1;
        const float* run = crossing && slot[last] < slot[0] ? unwrapped : slot;
        const float base = std::min (run[0], run[last] - (float) last);
        bool fits = base >= 0.0f && base + (float) (padded + 2) <= length + (float) mirrorSamples;
        if (fits)
        {
            const float* window = line + (int) base;
            const auto first = V (base);
            auto low = first, high = first, time = steps;
            for (int k = 0; k < padded; k += w)
            {
                const auto offset = V::load_aligned (run + k) - time;
                time = time + (float) w;
                const auto later = offset > first;
                low = xsimd::min (low, offset);
                high = xsimd::max (high, offset);
                const auto v0 = V::load_unaligned (window + k);
                const auto v1 = V::load_unaligned (window + k + 1);
                const auto v2 = V::load_unaligned (window + k + 2);
                // Mostly the whole row reads at one offset: a select costs three operations on SSE2.
                const auto interpolate = [&] (V here, V next) noexcept {
                    (here + (next - here) * V::load_aligned (fraction + k)).store_aligned (tap + k);
                };
                if (xsimd::none (later))
                    interpolate (v0, v1);
                else if (xsimd::all (later))
                    interpolate (v1, v2);
                else
                    interpolate (xsimd::select (later, v1, v0), xsimd::select (later, v2, v1));
            }
            fits = xsimd::all (low >= first) && xsimd::all (high <= first + 1.0f);
        }
        if (! fits)
        {
            alignas (32) float here[chunkSamples], next[chunkSamples];
            for (int k = 0; k < padded; ++k)
            {
                const auto at = (int) slot[k];
                here[k] = line[at];
                next[k] = line[at + 1];
            }
            for (int k = 0; k < padded; k += w)
            {
                const auto h0 = V::load_aligned (here + k);
                (h0 + (V::load_aligned (next + k) - h0) * V::load_aligned (fraction + k)).store_aligned (tap + k);
            }
        }
    }

    template <bool ramping, class A>
    QUARRICK_SIMD_INLINE void runChunk (FdnNetwork& n, const detail::FdnChunk& chunk) noexcept
    {
        using L = Lanes<A>;
        using V = Row<A>;
        constexpr int w = rowBlock<A>;
        using simd::max;

        const int count = chunk.numSamples;
        const int padded = (count + w - 1) / w * w;
        const bool gliding = chunk.glideStep != nullptr;
        const bool fading = chunk.fade != nullptr;
        const auto minDelay = V (detail::fdnMinDelaySamples);
        const auto steps = sampleOffsets<A>();

        // The phasor rotated by i pi/4 gives sin and cos of phase + i pi/4. Lines 0 and 2 take sin and
        // cos as they are (a rotation by 0 or 1 leaves them so, but for the sign of a zero, which no
        // delay hears), and lines 4 to 7 the negated rotations of lines 0 to 3 (exact): only lines 1
        // and 3 rotate.
        alignas (32) float rotated[4][chunkSamples], negatedSine[chunkSamples];
        for (int k = 0; k < padded; k += w)
        {
            const auto lfoSin = V::load_unaligned (chunk.sine + k);
            const auto lfoCos = V::load_unaligned (chunk.cosine + k);
            for (int j = 0; j < 2; ++j)
            {
                const float cosRotation = rotationCos[2 * j + 1], sinRotation = rotationSin[2 * j + 1];
                (lfoSin * cosRotation + lfoCos * sinRotation).store_aligned (rotated[2 * j] + k);
                (lfoCos * cosRotation - lfoSin * sinRotation).store_aligned (rotated[2 * j + 1] + k);
            }
            (-lfoSin).store_aligned (negatedSine + k);
        }
        const float* const rotatedSines[4] { chunk.sine, rotated[0], chunk.cosine, rotated[2] };
        const float* const rotatedCosines[4] { chunk.cosine, rotated[1], negatedSine, rotated[3] };

        // Line by line over the chunk: where each line reads and what it hears.
        alignas (32) Rows taps, rows;
        for (size_t i = 0; i < (size_t) numLines; ++i)
        {
            const float* line = n.storage + n.lineStart[i];
            const float length = n.lengthAsFloat[i];
            const auto longest = V (n.maxDelay[i]);
            const float writePos = (float) n.writePos[i];
            const float angleOffset = offsetAngles[i], angleError = offsetErrors[i];
            const float* const rotatedSine = rotatedSines[i % 4];
            const float* const rotatedCosine = rotatedCosines[i % 4];
            // Lines 4 to 7 negate the whole modulation, and depth x -m is -(depth x m) to the bit.
            const float depth = i < 4 ? n.modulationDepth : -n.modulationDepth;

            // A first-order step moves the rotated phasor to the single-precision angle the sine is
            // meant to be taken of, so the modulation stays within a few ulps of
            // sin ((float) i * quarterPi + phase). Line 0's angle is the phase itself and its step 0.
            alignas (32) float steered[chunkSamples];
            const float* const modulation = i == 0 ? chunk.sine : steered;
            for (int k = 0; i != 0 && k < padded; k += w)
            {
                const auto phase = V::load_unaligned (chunk.phase + k);
                const auto angle = angleOffset + phase;
                const auto beforeRounding = angle - angleOffset;
                const auto roundingError = (angleOffset - (angle - beforeRounding)) + (phase - beforeRounding);
                const auto step = angleError - roundingError;
                (V::load_aligned (rotatedSine + k) + step * V::load_aligned (rotatedCosine + k)).store_aligned (steered + k);
            }

            // The longest delay is at least the shortest: the same as a select below the shortest.
            const auto clampDelay = [&] (V delay) noexcept { return xsimd::max (minDelay, xsimd::min (longest, delay)); };
            // Bounds on the delays, with room for the modulation's rounding.
            const float reach = n.modulationDepth * 1.01f + 1.0f;

            if (gliding)
            {
                const float start = chunk.glideStart[i], step = chunk.glideStep[i];
                const auto done = (float) (chunk.glideDone + 1);
                const auto glideAt = [&] (int k) noexcept { return V (start) + V (step) * (V (done + (float) k) + steps); };
                const float from = start + step * done, to = start + step * (done + (float) padded);
                readHead<A> (
                    line, length, writePos, padded, std::min (from, to) - reach, std::max (from, to) + reach,
                    [&] (int k) noexcept { return clampDelay (glideAt (k) + depth * V::load_aligned (modulation + k)); }, taps[i]);
                n.currentDelay[i] = start + step * (float) (chunk.glideDone + count);
            }
            else
            {
                const auto current = V (n.currentDelay[i]);
                const float nearest = n.currentDelay[i] - reach, furthest = n.currentDelay[i] + reach;
                // Mostly no delay of the chunk comes near the limits, and none needs clamping.
                if (nearest >= detail::fdnMinDelaySamples && furthest <= n.maxDelay[i])
                    readHead<A> (
                        line, length, writePos, padded, nearest, furthest,
                        [&] (int k) noexcept { return current + depth * V::load_aligned (modulation + k); }, taps[i]);
                else
                    readHead<A> (
                        line, length, writePos, padded, nearest, furthest,
                        [&] (int k) noexcept { return clampDelay (current + depth * V::load_aligned (modulation + k)); }, taps[i]);
            }

            if (fading)
            {
                // The new head of the line; the mix of the two is the line's tap, heard and fed back.
                const auto incoming = V (chunk.incomingDelay[i]);
                readHead<A> (
                    line, length, writePos, padded, chunk.incomingDelay[i] - reach, chunk.incomingDelay[i] + reach,
                    [&] (int k) noexcept { return clampDelay (incoming + depth * V::load_aligned (modulation + k)); }, rows[i]);
                for (int k = 0; k < padded; k += w)
                {
                    const auto outgoing = V::load_aligned (taps[i] + k);
                    const auto arriving = V::load_aligned (rows[i] + k);
                    (outgoing + (arriving - outgoing) * V::load_unaligned (chunk.fade + k)).store_aligned (taps[i] + k);
                }
            }
        }

        // Sample by sample on all eight lines: the mixing, then the filters, whose states carry on; in
        // loops of their own, the mixing of many samples is in flight at once.
        const auto gain = L::load (n.feedbackGain) * hadamardScale;
        auto dampG = L::load (n.dampingGain);
        auto dampP = L::load (n.dampingPole);
        auto dampS = L::load (n.dampingState);
        const auto lowG = L::load (n.lowGain);
        const auto lowP = L::load (n.lowPole);
        auto lowS = L::load (n.lowState);
        const auto none = L::broadcast (0.0f);
        auto loudest = none;
        alignas (32) L mixed[chunkSamples];
        for (int k0 = 0; k0 < padded; k0 += w)
        {
            rowsToLanes<A> (taps, k0, mixed + k0);
            for (int j = 0; j < w; ++j)
            {
                auto g = gain;
                if constexpr (ramping)
                    g = L::load (chunk.gainRamp + (size_t) (k0 + j) * numLines) * hadamardScale;
                mixed[k0 + j] = walshHadamard (mixed[k0 + j] * g);
            }
        }
        // Output taps: left takes the lines with signs + - + - + - + -, right + + - - + + - -, summed in
        // the order the per-sample sums always had. They need only the reads, and run a row at a time
        // inside the filters' loop, which mostly waits on the filters' latency.
        const auto addOutputs = [&] (int k) noexcept {
            const auto row = [&] (int i) noexcept { return V::load_aligned (taps[i] + k); };
            const auto p0 = row (0) + row (4), p1 = row (1) + row (5), p2 = row (2) + row (6), p3 = row (3) + row (7);
            const auto outL = (p0 - p1) + (p2 - p3);
            const auto outR = (p0 + p1) - (p2 + p3);

            // Both reads first: in mono both pointers name one channel, which ends as the right sum.
            const int m = w < count - k ? w : count - k;
            if (m == w)
            {
                const auto newL = V::load_unaligned (chunk.left + k) + outputGain * (hadamardScale * outL);
                const auto newR = V::load_unaligned (chunk.right + k) + outputGain * (hadamardScale * outR);
                newL.store_unaligned (chunk.left + k);
                newR.store_unaligned (chunk.right + k);
                return;
            }
            alignas (32) float inL[w] = {}, inR[w] = {};
            std::memcpy (inL, chunk.left + k, sizeof (float) * (size_t) m);
            std::memcpy (inR, chunk.right + k, sizeof (float) * (size_t) m);
            const auto newL = V::load_aligned (inL) + outputGain * (hadamardScale * outL);
            const auto newR = V::load_aligned (inR) + outputGain * (hadamardScale * outR);
            newL.store_aligned (inL);
            newR.store_aligned (inR);
            std::memcpy (chunk.left + k, inL, sizeof (float) * (size_t) m);
            std::memcpy (chunk.right + k, inR, sizeof (float) * (size_t) m);
        };
        for (int k0 = 0; k0 < padded; k0 += w)
        {
            const int end = k0 + w < count ? k0 + w : count;
            for (int k = k0; k < end; ++k)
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
            addOutputs (k0);
        }
        for (int k = count; k < padded; ++k)
            mixed[k] = none;
        for (int k0 = 0; k0 < padded; k0 += w)
            lanesToRows<A> (mixed + k0, k0, rows);
        dampS.store (n.dampingState);
        lowS.store (n.lowState);

        // What each line writes: the saturated loop plus the input. A chunk of whole rows that does
        // not reach the line's end is stored straight into the line; others go through a row and are
        // copied, one run up to the wrap and one after it. A line quiet over the chunk needs only the
        // series part of tanh; the result is the same to the bit.
        bool direct[numLines];
        for (size_t i = 0; i < (size_t) numLines; ++i)
            direct[i] = count == padded && n.writePos[i] + count <= n.lineLength[i];
        // The odd lines take the input negated: adding -(q x m) is subtracting q x m, to the bit.
        alignas (32) float scaledMono[chunkSamples];
        for (int k = 0; k < padded; k += w)
            (hadamardScale * V::load_unaligned (chunk.mono + k)).store_aligned (scaledMono + k);
        const auto saturate = [&] (size_t i, auto&& tanhOf) noexcept {
            float* const to = direct[i] ? n.storage + n.lineStart[i] + n.writePos[i] : rows[i];
            if (i % 2 == 0)
                for (int k = 0; k < padded; k += w)
                    (V::load_aligned (scaledMono + k) + tanhOf (V::load_aligned (rows[i] + k)) * saturatorMakeup).store_unaligned (to + k);
            else
                for (int k = 0; k < padded; k += w)
                    (tanhOf (V::load_aligned (rows[i] + k)) * saturatorMakeup - V::load_aligned (scaledMono + k)).store_unaligned (to + k);
        };
        alignas (32) float loudestOf[numLines];
        loudest.store (loudestOf);
        for (size_t i = 0; i < (size_t) numLines; ++i)
        {
            if (loudestOf[i] < fastmath::tanhSeriesLimit)
                saturate (i, [] (const V& u) noexcept { return fastmath::tanhOfSmall (u); });
            else
                saturate (i, [] (const V& u) noexcept { return fastmath::tanh (u); });
        }

        // The rest of the chunk's writes, and the mirror of the first slots.
        const auto copy = [] (const float* from, const float* end, float* to) noexcept {
            if (end > from)
                std::memmove (to, from, sizeof (float) * (size_t) (end - from));
        };
        for (size_t i = 0; i < (size_t) numLines; ++i)
        {
            float* line = n.storage + n.lineStart[i];
            const int lineLength = n.lineLength[i];
            const int pos = n.writePos[i];
            const int untilEnd = lineLength - pos;
            const int first = count < untilEnd ? count : untilEnd;
            if (! direct[i])
            {
                copy (rows[i], rows[i] + first, line + pos);
                copy (rows[i] + first, rows[i] + count, line);
            }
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
