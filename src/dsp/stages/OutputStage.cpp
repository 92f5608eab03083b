/*
 * Joins the dry input, the driven signal, the delay and the reverb signal into the output block.
 * For each block the targets are set first, then feedSerial writes the reverb's input into wet,
 * the ducking detector fills its gains, and finish takes the feed back out of wet and mixes wet
 * into host. feedSerial and finish are tied by serialRamp and serialAmounts, so they must see the
 * same sample count and the same serial amounts. finish works chunk by chunk, and each chunk
 * passes through assembly, then the recursive filters, then the mix and clip.
 */
#include "OutputStage.h"

#include "dsp/simd/SimdBatch.h"

namespace quarrick
{
namespace
{
    constexpr double rampSeconds = 0.02;
    constexpr float sideLowpassHz = 120.0f;
    // Also the threshold finishChunk tests before it calls softClip. Both uses must share this
    // value: a chunk may skip the clip only because softClip returns samples up to the knee
    // unchanged.
    constexpr float clipKnee = 0.95f;
    // In single precision the curve reaches 1 exactly for inputs above about 3; the clip must stay below 1.
    constexpr float clipCeiling = 0.99999994f;

    using Lane = simd::Floats<simd::Baseline>;

    // Identity up to the knee, then a tanh curve into the remaining 0.05, with the sign put back
    // at the end. For y = 1.2 the excess 0.25 x 4 gives tanh (1) = 0.762, so the result is 0.95 +
    // 0.05 x 0.762 = 0.988.
    QUARRICK_SIMD_INLINE float softClip (float y) noexcept
    {
        // NaN would pass through tanh and std::min to the output, and an infinity would come out
        // at the ceiling; both become silence.
        if (! std::isfinite (y))
            return 0.0f;

        const auto magnitude = std::abs (y);
        if (magnitude <= clipKnee)
            return y;

        const auto clipped = std::min (clipKnee + (1.0f - clipKnee) * std::tanh ((magnitude - clipKnee) * 4.0f), clipCeiling);
        return y < 0.0f ? -clipped : clipped;
    }
} // namespace

// Resetting a JUCE smoother also ends its ramp at the current target, so no glide survives a new
// preparation.
void OutputStage::prepare (double sampleRate, int maxBlockSize)
{
    serialAmounts.assign ((size_t) std::max (1, maxBlockSize), 1.0f);
    // Until feedSerial has run, finish must take the serial amount from the smoother and not from
    // the array.
    serialRamp = false;
    // Zero, negative and NaN rates all fail the comparison and fall back to 44100.
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;

    for (auto* s : { &wetSmoothed, &widthSmoothed, &serialAmountSmoothed, &parallelDelayGainSmoothed, &dryGainSmoothed })
        s->reset (rate, rampSeconds);

    sideLowpass.setLowpassCorner (sideLowpassHz, rate);
    highCut.prepare (rate, maxBlockSize);
    ducker.prepare (rate, maxBlockSize);
    reset();
}

// The smoothers are left alone: targets stay and a ramp under way carries on.
void OutputStage::reset() noexcept
{
    sideLowpass.reset();
    highCut.reset();
    ducker.reset();
}

// Starts 20 ms ramps; a value equal to the present target does not restart its ramp. Call it
// before feedSerial, not between feedSerial and finish: at rest finish reads the serial target
// again, and a changed one would no longer cancel what was fed.
void OutputStage::setTargets (const Targets& targets) noexcept
{
    wetSmoothed.setTargetValue (targets.wet);
    widthSmoothed.setTargetValue (targets.width);
    parallelDelayGainSmoothed.setTargetValue (targets.parallelDelayGain);
    serialAmountSmoothed.setTargetValue (targets.serialAmount);
    dryGainSmoothed.setTargetValue (targets.dryGain);
}

// Ends any ramp at once. The order rule of setTargets holds here too.
void OutputStage::snapTargets (const Targets& targets) noexcept
{
    wetSmoothed.setCurrentAndTargetValue (targets.wet);
    widthSmoothed.setCurrentAndTargetValue (targets.width);
    parallelDelayGainSmoothed.setCurrentAndTargetValue (targets.parallelDelayGain);
    serialAmountSmoothed.setCurrentAndTargetValue (targets.serialAmount);
    dryGainSmoothed.setCurrentAndTargetValue (targets.dryGain);
}

void OutputStage::feedSerial (juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& driven,
                              const juce::AudioBuffer<float>& delay, int numChannels, int numSamples) noexcept
{
    const int channels = std::min (numChannels, 2);

    // At rest the amount is the same for every sample: one vector pass per channel. While it ramps,
    // the assembly takes the same amounts for the same samples, which cancels the feed smoothly.
    serialRamp = serialAmountSmoothed.isSmoothing();
    // serialRamp was latched before any value is drawn, since the ramp may end inside this block:
    // isSmoothing() would then be false by the time finish runs, although the first samples were
    // fed with ramped amounts.
    if (! serialRamp)
    {
        const auto s = serialAmountSmoothed.getTargetValue();
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* w = wet.getWritePointer (ch);
            const auto* dr = driven.getReadPointer (ch);
            const auto* de = delay.getReadPointer (ch);
            for (int i = 0; i < numSamples; ++i)
                w[i] = dr[i] + s * de[i];
        }
        return;
    }

    // A ramping block stores one amount per sample, so it must fit the prepared size.
    jassert (numSamples <= (int) serialAmounts.size());
    for (int i = 0; i < numSamples; ++i)
    {
        // Drawn once per sample, outside the channel loop, so both channels share the amount and
        // the ramp keeps its length.
        const auto s = serialAmounts[(size_t) i] = serialAmountSmoothed.getNextValue();
        for (int ch = 0; ch < channels; ++ch)
            wet.setSample (ch, i, driven.getSample (ch, i) + s * delay.getSample (ch, i));
    }
}

namespace
{
    /** The next count values of a smoother: at rest its target, as getNextValue would give. */
    void takeValues (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& smoother, float* dest, int count) noexcept
    {
        // A ramp that ends within count needs no special case: getNextValue gives the target from
        // then on.
        if (! smoother.isSmoothing())
            std::fill_n (dest, count, smoother.getTargetValue());
        else
            for (int i = 0; i < count; ++i)
                dest[i] = smoother.getNextValue();
    }
} // namespace

// Turns mid and side back into left and right while scaling the side above the low-pass corner,
// then high-cuts the result. Both filter states come in and go out by reference, so successive
// chunks continue each other.
template <bool stereo, bool gliding, typename Values>
QUARRICK_SIMD_INLINE void OutputStage::widthAndHighCut (float* left, float* right, Values width, CutFilterLanes& lanes,
                                                        const CutFilterPairs& pairs, OnePole& side, int n, int restsFrom) noexcept
{
    // Left and right hold mid and side already (finishChunk): this loop carries the two recurrences
    // and as little else as it can.
    // Locals, so that the outputs' stores cannot make the compiler reload the states.
    auto sideLocal = side;
    auto lanesLocal = lanes;
    const auto widen = [&] (int i) noexcept {
        auto l = left[i], r = stereo ? right[i] : 0.0f;
        if constexpr (stereo)
        {
            const auto mid = l;
            const auto sideSignal = r;
            const auto low = sideLocal.process (sideSignal);
            // Only the part above the corner is scaled, so low frequencies keep their width. With
            // mid 0.5, side 0.2, low 0.05 and width 2, the new side is 0.05 + 2 x 0.15 = 0.35,
            // giving left 0.85 and right 0.15. Width 1 gives the side back.
            const auto newSide = low + width.at (i) * (sideSignal - low);
            l = mid + newSide;
            r = mid - newSide;
        }
        return CutFilterLanes::Floats { l, r, 0.0f, 0.0f };
    };
    const auto out = [&] (int i, CutFilterLanes::Floats filtered) noexcept {
        left[i] = filtered.get (0);
        if constexpr (stereo)
            right[i] = filtered.get (1);
    };
    // Short of registers here: both filter states in one.
    lanesLocal.processChunk<false, gliding, true> (pairs, n, restsFrom, widen, out);
    lanes = lanesLocal;
    side = sideLocal;
}

namespace
{
    /** A smoother's values for one chunk: while it ramps, sample by sample in an array; at rest its
        target, which is what getNextValue would give for every sample. */
    template <bool ramping>
    struct ChunkValues
    {
        // Not owned. lane() needs a 16-byte aligned address, so the array must be aligned and i a
        // multiple of 4.
        const float* values;
        float at (int i) const noexcept { return values[i]; }
        Lane lane (int i) const noexcept { return Lane::load_aligned (values + i); }
    };

    // Same interface as the ramping form, so finishChunk is written once for both.
    template <>
    struct ChunkValues<false>
    {
        float value;
        float at (int) const noexcept { return value; }
        Lane lane (int) const noexcept { return Lane (value); }
    };
} // namespace

// Decides anew for each chunk whether ramping is needed, so a block moves to the constant form
// once its ramps end. A serial ramp is the exception: serialRamp holds for the whole block.
template <bool stereo>
void OutputStage::finishChannels (float* const* host, float* const* wet, const float* const* driven,
                                  const float* const* delay, CutFilterLanes& highCutLanes, int numSamples) noexcept
{
    constexpr int chunk = CutFilter::rampChunk;

    // Aligned for ChunkValues::lane and left uninitialised: just the first n entries are filled,
    // and finishChunk reads no further.
    alignas (16) std::array<float, chunk> g, s, w, wetLevel, dg;

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = std::min (chunk, numSamples - start);
        // One moving smoother puts all five values into arrays, because finishChunk takes a single
        // Values type.
        const bool ramping = serialRamp
                             || parallelDelayGainSmoothed.isSmoothing()
                             || widthSmoothed.isSmoothing()
                             || wetSmoothed.isSmoothing()
                             || dryGainSmoothed.isSmoothing();
        if (ramping)
        {
            takeValues (parallelDelayGainSmoothed, g.data(), n);
            // The serial smoother must not be advanced here; feedSerial has already stepped it
            // through this block.
            if (serialRamp)
                std::copy_n (serialAmounts.data() + start, n, s.data());
            else
                std::fill_n (s.data(), n, serialAmountSmoothed.getTargetValue());
            takeValues (widthSmoothed, w.data(), n);
            takeValues (wetSmoothed, wetLevel.data(), n);
            takeValues (dryGainSmoothed, dg.data(), n);
            finishChunk<stereo> (host, wet, driven, delay, highCutLanes, sideLowpass, start, n, ChunkValues<true> { g.data() },
                                 ChunkValues<true> { s.data() }, ChunkValues<true> { w.data() },
                                 ChunkValues<true> { wetLevel.data() }, ChunkValues<true> { dg.data() });
        }
        else
            finishChunk<stereo> (host, wet, driven, delay, highCutLanes, sideLowpass, start, n,
                                 ChunkValues<false> { parallelDelayGainSmoothed.getTargetValue() },
                                 ChunkValues<false> { serialAmountSmoothed.getTargetValue() },
                                 ChunkValues<false> { widthSmoothed.getTargetValue() },
                                 ChunkValues<false> { wetSmoothed.getTargetValue() },
                                 ChunkValues<false> { dryGainSmoothed.getTargetValue() });
    }
}

template <bool stereo, typename Values>
QUARRICK_SIMD_INLINE void OutputStage::finishChunk (float* const* host, float* const* wet, const float* const* driven,
                                                    const float* const* delay, CutFilterLanes& lanes, OnePole& side, int start,
                                                    int n, Values g, Values s, Values w, Values wetLevel, Values dg) noexcept
{
    constexpr int numChannels = stereo ? 2 : 1;

    // Wet assembly, and in stereo mid and side in place of left and right: no recurrence, so a
    // vector loop of its own ahead of the filters.
    const auto assemble = [&] (int ch, int i) noexcept {
        // Removes the feed and adds the delay at its parallel gain. With driven 0.5, delay 0.2 and
        // serial amount 0.5 the feed was 0.6; a wet sample of 0.9 leaves 0.3, and a parallel gain
        // of 1 makes it 0.5.
        return Lane::load_unaligned (wet[ch] + start + i)
               - (s.lane (i) * Lane::load_unaligned (delay[ch] + start + i) + Lane::load_unaligned (driven[ch] + start + i))
               + g.lane (i) * Lane::load_unaligned (delay[ch] + start + i);
    };
    // The same formula for the samples left after the vector loop; change both together.
    const auto assembleOne = [&] (int ch, int i) noexcept {
        const float de = delay[ch][start + i];
        return wet[ch][start + i] - (s.at (i) * de + driven[ch][start + i]) + g.at (i) * de;
    };
    {
        float* const l = wet[0] + start;
        float* const r = wet[numChannels - 1] + start;
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const auto x = assemble (0, i);
            if constexpr (stereo)
            {
                // Both channels are loaded before either is overwritten. The halving lets
                // widthAndHighCut restore left and right by plain sum and difference: 0.8 and 0.2
                // become mid 0.5 and side 0.3, then 0.8 and 0.2 again.
                const auto y = assemble (1, i);
                ((x + y) * Lane (0.5f)).store_unaligned (l + i);
                ((x - y) * Lane (0.5f)).store_unaligned (r + i);
            }
            else
                x.store_unaligned (l + i);
        }
        // With n = 10 the vector loop covers samples 0 to 7 and this one 8 and 9.
        for (; i < n; ++i)
        {
            const auto x = assembleOne (0, i);
            if constexpr (stereo)
            {
                const auto y = assembleOne (1, i);
                l[i] = (x + y) * 0.5f;
                r[i] = (x - y) * 0.5f;
            }
            else
                l[i] = x;
        }
    }

    // The two recurrences (side low-pass and high cut) side by side.
    float* left = wet[0] + start;
    float* right = wet[numChannels - 1] + start;
    const float* duck = ducker.gains() + start;
    const auto ramp = highCut.glide (n);
    if (ramp.g != nullptr)
    {
        // Set before the call, because widthAndHighCut works on a copy of lanes taken at its
        // start.
        lanes.rampG = ramp.g;
        lanes.rampH = ramp.h;
        widthAndHighCut<stereo, true> (left, right, w, lanes, highCut.pairs(), side, n, ramp.restsFrom);
    }
    else
        widthAndHighCut<stereo, false> (left, right, w, lanes, highCut.pairs(), side, n, 0);

    // The mix four samples at a time, then the clip only where a sample needs it (NaN fails the
    // comparison too).
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* y = host[ch] + start;
        const float* x = wet[ch] + start;
        // An all-false mask, which gathers the loud lanes of the whole chunk.
        auto loud = Lane (0.0f) != Lane (0.0f);
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const auto mixed = wetLevel.lane (i) * Lane::load_unaligned (duck + i) * Lane::load_unaligned (x + i)
                               + dg.lane (i) * Lane::load_unaligned (y + i);
            loud = loud | ! (xsimd::abs (mixed) <= Lane (clipKnee));
            mixed.store_unaligned (y + i);
        }
        bool anyLoud = xsimd::any (loud);
        for (; i < n; ++i)
        {
            y[i] = wetLevel.at (i) * duck[i] * x[i] + dg.at (i) * y[i];
            anyLoud |= ! (std::abs (y[i]) <= clipKnee);
        }
        // One loud sample sends the whole chunk through softClip; the quiet ones come back
        // unchanged.
        if (anyLoud)
            for (int j = 0; j < n; ++j)
                y[j] = softClip (y[j]);
    }
}

// The smallest channel count among the request and the four buffers decides between stereo and
// mono, with two as the limit. With nothing to process, host and wet stay untouched, the smoothers
// do not advance, and the reduction is still reported.
float OutputStage::finish (juce::AudioBuffer<float>& host, juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& driven,
                           const juce::AudioBuffer<float>& delay, int numChannels, int numSamples) noexcept
{
    const int channels = std::min ({ numChannels, 2, host.getNumChannels(), wet.getNumChannels(), driven.getNumChannels(),
                                     delay.getNumChannels() });
    jassert (numSamples <= ducker.capacity());
    if (channels <= 0 || numSamples <= 0)
        return ducker.reductionDb();

    auto* const* h = host.getArrayOfWritePointers();
    auto* const* w = wet.getArrayOfWritePointers();
    const auto* const* dr = driven.getArrayOfReadPointers();
    const auto* const* de = delay.getArrayOfReadPointers();
    auto lanes = highCut.lanes();
    if (channels == 2)
        finishChannels<true> (h, w, dr, de, lanes, numSamples);
    else
        finishChannels<false> (h, w, dr, de, lanes, numSamples);
    // The chunks advanced only the local lanes, so their state has to be handed back for the next
    // block to continue from it.
    highCut.keep (lanes);
    return ducker.reductionDb();
}
} // namespace quarrick
