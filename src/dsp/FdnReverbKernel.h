// The network's inner loop, included by FdnReverb.cpp once for the baseline and once for AVX2. It is
// written against eight lanes, one per line: `Lanes` is one AVX register in the AVX2 copy and a pair
// of SSE2 registers in the baseline; `LaneInts` likewise. Not a header of its own: it expects the
// names FdnReverb.cpp defines before including it (gatherPairs, walshHadamard, pairSums, ...).

/** Runs the eight lines over one chunk and adds their stereo tail to chunk.left and chunk.right. */
inline void runNetwork (FdnReverb::Network& n, const FdnReverb::Chunk& chunk) noexcept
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
    const auto dampG = load (n.dampingGain);
    const auto dampP = load (n.dampingPole);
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
    alignas (32) float written[FdnReverb::chunkSamples * FdnReverb::numLines]; // sample by sample, line by line
    const int count = chunk.numSamples;

    // Where each line reads at each sample: whole slot and fraction.
    alignas (32) std::array<LaneInts, FdnReverb::chunkSamples> wholes;
    alignas (32) std::array<Lanes, FdnReverb::chunkSamples> fractions;

    for (int k = 0; k < count; ++k)
    {
        if (gliding)
            current += (target - current) * n.delaySmoothing;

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
        mixed[(size_t) k] = walshHadamard (tap * gain);
    };

    // Away from a size glide the modulation moves a read by far less than a sample over a chunk, so
    // each line reads a window of consecutive slots that wide kernels load and transpose eight at a time.
    if (! (readsWindows && ! gliding && readWindows (storage, start, n.lineLength, wholes, count, mixAt)))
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
        {
            const auto value = sign * chunk.mono[k] + tanhOf (mixed[(size_t) k]) * saturatorMakeup;
            std::memcpy (written + FdnReverb::numLines * k, &value, sizeof value);
        }
    };
    if (allBelow (loudest, fastmath::tanhSeriesLimit))
        saturate ([] (Lanes u) noexcept { return tanhOfSmall (u); });
    else
        saturate ([] (Lanes u) noexcept { return tanh (u); });

    std::memcpy (n.currentDelay.data(), &current, sizeof current);
    std::memcpy (n.dampingState.data(), &dampS, sizeof dampS);
    std::memcpy (n.lowState.data(), &lowS, sizeof lowS);

    // The chunk's writes, line by line, up to each wrap.
    for (size_t i = 0; i < (size_t) FdnReverb::numLines; ++i)
    {
        float* line = n.storage + n.lineStart[i];
        const int lineLength = n.lineLength[i];
        int pos = n.writePos[i];
        for (int k = 0; k < count;)
        {
            const int run = std::min (count - k, lineLength - pos);
            for (int j = 0; j < run; ++j)
                line[pos + j] = written[FdnReverb::numLines * (k + j) + (int) i];
            for (int j = pos; j < std::min (pos + run, FdnReverb::mirrorSamples); ++j)
                line[lineLength + j] = line[j];
            k += run;
            pos += run;
            if (pos >= lineLength)
                pos = 0;
        }
        n.writePos[i] = pos;
    }

    // Output taps: left takes the lines with signs + - + - + - + -, right + + - - + + - -.
    const Float4 plusMinus { 1.0f, -1.0f, 1.0f, -1.0f };
    const Float4 plusPlusMinusMinus { 1.0f, 1.0f, -1.0f, -1.0f };
    for (int k = 0; k < count; ++k)
    {
        const auto pairs = pairSums (taps[(size_t) k]);
        const auto leftSigned = pairs * plusMinus;
        const auto rightSigned = pairs * plusPlusMinusMinus;
        const auto halves = __builtin_shufflevector (leftSigned, rightSigned, 0, 2, 4, 6) + __builtin_shufflevector (leftSigned, rightSigned, 1, 3, 5, 7);
        const auto sums = halves + __builtin_shufflevector (halves, halves, 1, 0, 3, 2);

        // Both reads first: in mono both pointers name one channel, which ends as the right sum.
        const auto inL = chunk.left[k];
        const auto inR = chunk.right[k];
        chunk.left[k] = inL + outputGain * (hadamardScale * sums[0]);
        chunk.right[k] = inR + outputGain * (hadamardScale * sums[2]);
    }
}
