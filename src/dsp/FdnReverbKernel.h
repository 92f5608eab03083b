// The network's inner loop, included by FdnReverb.cpp once for the baseline and once for AVX2. It is
// written against eight lanes, one per line: `Lanes` is one AVX register in the AVX2 copy and a pair
// of SSE2 registers in the baseline; `LaneInts` likewise. Not a header of its own: it expects the
// names FdnReverb.cpp defines before including it (gatherPairs, walshHadamard, ...), and
// QUARRICK_FDN_READS_WINDOWS.

#if QUARRICK_FDN_READS_WINDOWS
/** Reads through one window of consecutive slots per line, loaded and transposed eight slots at
    a time. Gives up (false) unless every sample reads the first sample's slot, shifted by its
    index, or the slot after it. */
template <typename Mix>
QUARRICK_VECTOR_INLINE bool readWindows (const float* storage, LaneInts start, const std::array<int, FdnReverb::numLines>& lineLengths,
                                         const std::array<LaneInts, FdnReverb::chunkSamples>& wholes, int count, Mix&& mixAt) noexcept
{
    if (count <= 0)
        return false;

    LaneInts length;
    std::memcpy (&length, lineLengths.data(), sizeof length);
    const auto half = length >> 1;
    const auto first = wholes[0];

    alignas (32) std::array<LaneInts, FdnReverb::chunkSamples> offsets;
    LaneInts lowest {}, highest {};
    for (int k = 0; k < count; ++k)
    {
        auto d = wholes[(size_t) k] - k - first;
        d = select (d > half, d - length, d);
        d = select (d < -half, d + length, d);
        offsets[(size_t) k] = d;
        lowest = select (d < lowest, d, lowest);
        highest = select (d > highest, d, highest);
    }
    const auto spread = highest - lowest;
    for (int i = 0; i < FdnReverb::numLines; ++i)
        if (spread[i] > 1)
            return false;

    auto base = first + lowest;
    base = select (base < 0, base + length, base);
    alignas (32) std::int32_t at[FdnReverb::numLines];
    const auto absolute = base + start;
    std::memcpy (at, &absolute, sizeof at);

    alignas (32) std::array<Lanes, FdnReverb::chunkSamples + 8> window;
    loadWindow (storage, at, count, window.data());

    for (int k = 0; k < count; ++k)
    {
        const auto later = (offsets[(size_t) k] - lowest) != 0;
        mixAt (k, select (later, window[(size_t) k + 1], window[(size_t) k]),
                  select (later, window[(size_t) k + 2], window[(size_t) k + 1]));
    }
    return true;
}
#endif

/** Runs the eight lines over one chunk and adds their stereo tail to chunk.left and chunk.right;
    `ramping`: the chunk carries per-sample loop gains and damping. */
template <bool ramping>
inline void runNetworkChunk (FdnReverb::Network& n, const FdnReverb::Chunk& chunk) noexcept
{
    using fastmath::Float4;

    const auto load = [] (const auto& array) noexcept
    {
        using Vector = std::conditional_t<std::is_same_v<typename std::decay_t<decltype (array)>::value_type, int>, LaneInts, Lanes>;
        Vector v;
        std::memcpy (&v, array.data(), sizeof v);
        return v;
    };

    auto current = load (n.currentDelay);
    const auto target = load (n.targetDelay);
    const auto gain = load (n.feedbackGain) * hadamardScale;
    const auto longest = load (n.maxDelay);
    const auto length = load (n.lengthAsFloat);
    const auto start = load (n.lineStart);
    const auto cosRotation = load (rotationCos);
    const auto sinRotation = load (rotationSin);
    const auto sign = load (inputSign);
    const auto offsetAngle = load (offsetAngles);
    const auto offsetError = load (offsetErrors);
    auto dampG = load (n.dampingGain);
    auto dampP = load (n.dampingPole);
    auto dampS = load (n.dampingState);
    const auto lowG = load (n.lowGain);
    const auto lowP = load (n.lowPole);
    auto lowS = load (n.lowState);
    auto position = toFloat (load (n.writePos));

    const float* const storage = n.storage;
    const bool gliding = n.currentDelay != n.targetDelay;

    // Loops split by what they wait for: only the filter states carry from one sample to the next,
    // so the reads, the mixing and the saturator of many samples are in flight at once.
    alignas (32) std::array<Lanes, FdnReverb::chunkSamples> taps, mixed;
    const int count = chunk.numSamples;

    // Where each line reads at each sample: whole slot and fraction.
    alignas (32) std::array<LaneInts, FdnReverb::chunkSamples> wholes;
    alignas (32) std::array<Lanes, FdnReverb::chunkSamples> fractions;

    for (int k = 0; k < count; ++k)
    {
        if (gliding)
            current += min (max ((target - current) * n.delaySmoothing, broadcast (-n.maxGlideStep)), broadcast (n.maxGlideStep));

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
        const auto roundingError = (offsetAngle - (angle - beforeRounding)) + (phase - beforeRounding);
        const auto modulation = rotatedSin + (offsetError - roundingError) * rotatedCos;
        auto delay = current + n.modulationDepth * modulation;
        delay = select (delay < minDelaySamples, broadcast (minDelaySamples), min (longest, delay));

        auto r = position - delay;
        r = select (r < 0.0f, r + length, r);
        const auto whole = truncateToInt (r);
        wholes[(size_t) k] = whole;
        fractions[(size_t) k] = r - toFloat (whole);

        const auto advanced = position + 1.0f;
        position = select (advanced < length, advanced, broadcast (0.0f));
    }

    const auto mixAt = [&] (int k, Lanes here, Lanes next) noexcept
    {
        const auto tap = here + (next - here) * fractions[(size_t) k];
        taps[(size_t) k] = tap;
        auto g = gain;
        if constexpr (ramping)
        {
            std::memcpy (&g, chunk.gainRamp + (size_t) k * FdnReverb::numLines, sizeof g);
            g = g * hadamardScale;
        }
        mixed[(size_t) k] = walshHadamard (tap * g);
    };

    // Away from a size glide the modulation moves a read by far less than a sample over a chunk, so
    // each line reads a window of consecutive slots, loaded eight at a time and transposed.
    bool windowed = false;
   #if QUARRICK_FDN_READS_WINDOWS
    windowed = ! gliding && readWindows (storage, start, n.lineLength, wholes, count, mixAt);
   #endif
    if (! windowed)
    {
        for (int k = 0; k < count; ++k)
        {
            Lanes here, next;
            gatherPairs (storage, wholes[(size_t) k] + start, here, next);
            mixAt (k, here, next);
        }
    }

    auto loudest = broadcast (0.0f);
    for (int k = 0; k < count; ++k)
    {
        if constexpr (ramping)
        {
            dampG = broadcast (chunk.dampingGainRamp[k]);
            dampP = broadcast (chunk.dampingPoleRamp[k]);
        }
        const auto y = dampG * mixed[(size_t) k] + dampP * dampS;
        dampS = y;
        const auto z = lowG * y + lowP * lowS;
        lowS = z;
        const auto u = saturatorDrive * (y - lowCutAmount * z);
        mixed[(size_t) k] = u;
        loudest = max (loudest, abs (u));
    }

    // A quiet chunk needs only the series part of tanh; the result is the same to the bit.
    const auto saturate = [&] (auto&& tanhOf) noexcept
    {
        for (int k = 0; k < count; ++k)
            mixed[(size_t) k] = sign * chunk.mono[k] + tanhOf (mixed[(size_t) k]) * saturatorMakeup;
    };
    if (allBelow (loudest, fastmath::tanhSeriesLimit))
        saturate ([] (Lanes u) noexcept { return tanhOfSmall (u); });
    else
        saturate ([] (Lanes u) noexcept { return tanh (u); });

    std::memcpy (n.currentDelay.data(), &current, sizeof current);
    std::memcpy (n.dampingState.data(), &dampS, sizeof dampS);
    std::memcpy (n.lowState.data(), &lowS, sizeof lowS);

    // From here on, line by line over time: rows[i][k] is line i at sample k.
    const int padded = (count + rowBlock - 1) / rowBlock * rowBlock;
    for (int k = count; k < padded; ++k)
        taps[(size_t) k] = mixed[(size_t) k] = broadcast (0.0f);
    alignas (32) float rows[FdnReverb::numLines][FdnReverb::chunkSamples];

    // The chunk's writes: one run up to the wrap, one after it, and the mirror of the first slots.
    transposeToRows (mixed.data(), padded, rows);
    for (size_t i = 0; i < (size_t) FdnReverb::numLines; ++i)
    {
        float* line = n.storage + n.lineStart[i];
        const int lineLength = n.lineLength[i];
        const int pos = n.writePos[i];
        const int first = std::min (count, lineLength - pos);
        std::copy (rows[i], rows[i] + first, line + pos);
        std::copy (rows[i] + first, rows[i] + count, line);
        if (pos < FdnReverb::mirrorSamples)
            std::copy (line + pos, line + std::min (pos + first, FdnReverb::mirrorSamples), line + lineLength + pos);
        if (first < count)
            std::copy (line, line + std::min (count - first, FdnReverb::mirrorSamples), line + lineLength);
        n.writePos[i] = first < count ? count - first : (pos + count == lineLength ? 0 : pos + count);
    }

    // Output taps: left takes the lines with signs + - + - + - + -, right + + - - + + - -, summed in
    // the order the per-sample sums always had.
    transposeToRows (taps.data(), padded, rows);
    const auto leftGain = outputGain, rightGain = outputGain;
    for (int k = 0; k < padded; k += rowBlock)
    {
        const auto row = [&] (int i) noexcept
        {
            Row r;
            std::memcpy (&r, rows[i] + k, sizeof r);
            return r;
        };
        const auto p0 = row (0) + row (4), p1 = row (1) + row (5), p2 = row (2) + row (6), p3 = row (3) + row (7);
        const auto outL = (p0 - p1) + (p2 - p3);
        const auto outR = (p0 + p1) - (p2 + p3);

        // Both reads first: in mono both pointers name one channel, which ends as the right sum.
        const int m = std::min (rowBlock, count - k);
        Row inL {}, inR {};
        std::memcpy (&inL, chunk.left + k, sizeof (float) * (size_t) m);
        std::memcpy (&inR, chunk.right + k, sizeof (float) * (size_t) m);
        const auto newL = inL + leftGain * (hadamardScale * outL);
        const auto newR = inR + rightGain * (hadamardScale * outR);
        std::memcpy (chunk.left + k, &newL, sizeof (float) * (size_t) m);
        std::memcpy (chunk.right + k, &newR, sizeof (float) * (size_t) m);
    }
}

inline void runNetwork (FdnReverb::Network& n, const FdnReverb::Chunk& chunk) noexcept
{
    if (chunk.gainRamp != nullptr)
        runNetworkChunk<true> (n, chunk);
    else
        runNetworkChunk<false> (n, chunk);
}
