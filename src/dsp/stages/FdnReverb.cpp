/*
 * Adds a reverb tail to a stereo pair by running its mono sum through all-pass diffusers and then
 * a network of modulated feedback delay lines. process() cuts the block into chunks short enough
 * that no line has to read what the same chunk writes, prepares the diffused input, modulation and
 * ramps for each chunk, and hands them to a vector kernel. prepare() has to come first, as
 * settings and audio are ignored until then. Whether anything has sounded since the last reset
 * decides if new settings ramp in or apply at once.
 */
#include "FdnReverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include "dsp/primitives/LfoPhase.h"
#include "dsp/simd/SimdBatch.h"

namespace quarrick
{
namespace
{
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
    // A size change arrives in 25 ms: the lines glide when none bends by more than 6 %, else each
    // crossfades from its old length to its new one, so the tail is never re-pitched for long.
    constexpr double delayGlideSeconds = 0.025;
    constexpr float maxDelayBend = 0.06f;
    constexpr double gainRampSeconds = 0.025;

    constexpr int guardSamples = 4;
    constexpr int minBufferSamples = 8;
    constexpr float maxFeedbackGain = 0.985f;
    constexpr float lowFilterHz = 160.0f;
    constexpr float twoPi = 6.2831855f;
    constexpr float minDelaySamples = detail::fdnMinDelaySamples;

    int bufferLength (double rate, double seconds) noexcept
    {
        // The guard keeps a few samples between the longest delay and the buffer's end. At 48000
        // Hz the first line needs 0.05346 x 48000 = 2566.08 samples, rounded up to 2567, so its
        // buffer has 2571.
        return std::max (minBufferSamples, (int) std::ceil (rate * seconds) + guardSamples);
    }
} // namespace

void FdnReverb::prepare (double rate)
{
    // A rate of 8000 Hz or less, or NaN, falls back to 44100 Hz.
    sampleRate = rate > minimumRateHz ? rate : fallbackRateHz;

    auto& n = network;
    int total = 0;
    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        n.lineLength[i] = bufferLength (sampleRate, lineBufferSeconds[i]);
        n.lineStart[i] = total;
        // All lines share one allocation, each followed by mirrorSamples extra slots, so the next
        // line starts beyond both.
        total += n.lineLength[i] + mirrorSamples;
        n.lengthAsFloat[i] = (float) n.lineLength[i];
        n.maxDelay[i] = (float) (n.lineLength[i] - guardSamples);
    }
    lineStorage.assign ((size_t) total, 0.0f);
    // Taken after assign(), which may move the storage; any later resize would leave this pointer
    // dangling.
    n.storage = lineStorage.data();
    wideKernel = simd::useAvx2();

    for (size_t d = 0; d < (size_t) numDiffusers; ++d)
    {
        diffuserLength[d] = bufferLength (sampleRate, diffuserSeconds[d]);
        diffusers[d].assign ((size_t) diffuserLength[d], 0.0f);
    }

    lfoIncrement = (float) (lfoRadiansPerSecond / sampleRate);
    // At 48000 Hz the modulation depth is 16.8 samples, which safeChunkLength() subtracts from the
    // shortest delay.
    n.modulationDepth = (float) (sampleRate * modulationDepthSeconds);
    lineMoves.reset (sampleRate, delayGlideSeconds, maxDelayBend);
    for (auto& g : gainSmoothed)
        g.reset (sampleRate, gainRampSeconds);
    dampingPoleSmoothed.reset (sampleRate, gainRampSeconds);

    prepared = true;
    reset();
}

void FdnReverb::reset() noexcept
{
    std::fill (lineStorage.begin(), lineStorage.end(), 0.0f);
    clearedUpTo = lineStorage.size();
    resetState();
}

void FdnReverb::resetLater() noexcept
{
    // Marks every line sample as still to be cleared. The diffusers are short, so resetState()
    // clears them right away.
    clearedUpTo = 0;
    resetState();
}

void FdnReverb::clearSome (int count) noexcept
{
    // A negative count clears nothing, and the end stops at the storage size, so extra calls do no
    // harm.
    const auto end = std::min (lineStorage.size(), clearedUpTo + (size_t) std::max (0, count));
    std::fill (lineStorage.begin() + (std::ptrdiff_t) clearedUpTo, lineStorage.begin() + (std::ptrdiff_t) end, 0.0f);
    clearedUpTo = end;
}

void FdnReverb::resetState() noexcept
{
    for (auto& diffuser : diffusers)
        std::fill (diffuser.begin(), diffuser.end(), 0.0f);

    std::fill (std::begin (network.writePos), std::end (network.writePos), 0);
    diffuserPos.fill (0);
    std::fill (std::begin (network.dampingState), std::end (network.dampingState), 0.0f);
    std::fill (std::begin (network.lowState), std::end (network.lowState), 0.0f);
    lfoPhase = 0.0f;

    // A silent network has nothing to ramp or glide through.
    heardSinceReset = false;
    lineMoves.stop();
    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        // A target that is not positive is not taken over, so the current delay stays as it is.
        if (network.targetDelay[i] > 0.0f)
            network.currentDelay[i] = network.targetDelay[i];
        // Ends a ramp by jumping to its target, and the network's own copy has to follow because
        // chunks without a ramp read only that copy.
        gainSmoothed[i].setCurrentAndTargetValue (gainSmoothed[i].getTargetValue());
        network.feedbackGain[i] = gainSmoothed[i].getTargetValue();
    }
    dampingPoleSmoothed.setCurrentAndTargetValue (dampingPoleSmoothed.getTargetValue());
    std::fill (std::begin (network.dampingPole), std::end (network.dampingPole), dampingPoleSmoothed.getTargetValue());
    std::fill (std::begin (network.dampingGain), std::end (network.dampingGain), 1.0f - dampingPoleSmoothed.getTargetValue());
}

std::array<OnePole, FdnReverb::numLines> FdnReverb::getDampingFilters() const noexcept
{
    std::array<OnePole, numLines> filters;
    // The filters carry the pole the settings ask for, not the one a ramp has reached, together
    // with each line's present state.
    const auto pole = dampingPoleSmoothed.getTargetValue();
    for (size_t i = 0; i < (size_t) numLines; ++i)
        filters[i] = { 1.0f - pole, pole, network.dampingState[i] };
    return filters;
}

// Writes one row of loop gains and one damping pole per sample for the coming chunk. As soon as
// one smoother moves, all of them are stepped, so the rows are complete. Returns false without
// touching the arrays when nothing moves.
bool FdnReverb::runRamps (int numSamples) noexcept
{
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
        chunkDampingGain[(size_t) k] = 1.0f - pole;
    }
    // numSamples must be at least 1, since 0 would wrap around here. The last row stays in the
    // network, so the next chunk without a ramp carries on from the value reached.
    const auto last = (size_t) numSamples - 1;
    for (size_t i = 0; i < (size_t) numLines; ++i)
        n.feedbackGain[i] = chunkGains[last * numLines + i];
    std::fill (std::begin (n.dampingPole), std::end (n.dampingPole), chunkDampingPole[last]);
    std::fill (std::begin (n.dampingGain), std::end (n.dampingGain), chunkDampingGain[last]);
    return true;
}

void FdnReverb::setSizeAndDamping (float size, float damping) noexcept
{
    if (! prepared)
        return;

    const auto s = std::clamp (size, 0.0f, 1.0f);
    const auto d = std::clamp (damping, 0.0f, 1.0f);

    // The decay time grows with the square of size: 0.55 s at 0, about 2.66 s at 0.5 and 9 s at 1.
    // The line lengths scale linearly from 0.42 to 1.8 times their base.
    const auto t60Seconds = std::max (0.05f, 0.55f + 8.45f * s * s);
    const auto scale = 0.42f + 1.38f * s;
    const auto dampingHz = std::max (10.0f, 11000.0f - 9400.0f * d);

    OnePole dampingCorner, lowCorner;
    dampingCorner.setLowpassCorner (dampingHz, sampleRate);
    lowCorner.setLowpassCorner (lowFilterHz, sampleRate);

    auto& n = network;
    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        auto target = (float) (baseDelayMs[i] * 0.001 * scale * sampleRate);
        // The upper limit leaves the guard free: at 48000 Hz and size 1 the first line asks for
        // 2566.08 samples and may have up to 2567.
        target = target < minDelaySamples ? minDelaySamples : std::min ((float) (n.lineLength[i] - guardSamples), target);

        n.targetDelay[i] = target;
        if (n.currentDelay[i] <= 0.0f || ! heardSinceReset)
            n.currentDelay[i] = target;

        // The gain that brings a loop of this length down by 60 dB in t60Seconds. For 2566.08
        // samples and 9 s at 48000 Hz the exponent is -0.01782 and the gain about 0.96. Longer
        // lines get smaller gains, so all of them decay at the same rate.
        const auto gain = std::pow (10.0, -3.0 * target / (t60Seconds * sampleRate));
        targetGain[i] = std::clamp ((float) gain, 0.0f, maxFeedbackGain);

        // A network silent since its reset takes new settings at once; one that sounds ramps.
        if (heardSinceReset)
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
        // Needs no ramp, because this corner depends only on the sample rate and not on size or
        // damping.
        n.lowGain[i] = lowCorner.gain;
        n.lowPole[i] = lowCorner.pole;
    }

    if (heardSinceReset)
        dampingPoleSmoothed.setTargetValue (dampingCorner.pole);
    else
        dampingPoleSmoothed.setCurrentAndTargetValue (dampingCorner.pole);
    // Comes after the loop because the choice between gliding and crossfading depends on the old
    // and new lengths of all lines together.
    if (heardSinceReset)
        lineMoves.retarget (n.currentDelay, n.targetDelay);
    else
        lineMoves.stop();
}

bool FdnReverb::isResting() const noexcept
{
    bool resting = ! lineMoves.isMoving() && ! dampingPoleSmoothed.isSmoothing();
    for (const auto& g : gainSmoothed)
        resting = resting && ! g.isSmoothing();
    return resting;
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
            // A run ends at the wrap, so the inner loop needs no index check: with a length of 211
            // and a position of 200, 32 samples split into 11 and 21.
            const int run = std::min (numSamples - done, length - pos);
            float* m = mono + done;
            float* slot = buffer + pos;
            for (int j = 0; j < run; ++j)
            {
                // The slot still holds what was written a full buffer length ago, so the length is
                // the delay. With g = 0.58 an input of 1 into an empty buffer gives -0.58 now and
                // stores 0.6636, which comes out one length later.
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
    lfoPhase = accumulatePhase (lfoPhase, lfoIncrement, twoPi, phaseOut, numSamples);

    // Zeroes the phases up to the next multiple of 8 or the chunk's end, so a vector pass over
    // whole groups of eight meets no stale values: 13 samples clear slots 13 to 15.
    for (int k = numSamples; k < chunkSamples && (k & 7) != 0; ++k)
        phaseOut[k] = 0.0f;

    simd::runKernel (wideKernel, [&] (auto isa) { kernels::fdnSinCos<decltype (isa)> (phaseOut, sinOut, cosOut, numSamples); });
}

int FdnReverb::safeChunkLength (int wanted) const noexcept
{
    // Sample k of a chunk reads two slots that lie delay and delay - 1 behind it.
    float shortest = network.currentDelay[0];
    // Takes in the current, target and incoming lengths, as a line on the move may read at any of
    // them.
    for (size_t i = 0; i < (size_t) numLines; ++i)
        shortest = std::min ({ shortest, network.currentDelay[i], network.targetDelay[i],
                               lineMoves.isFading() ? lineMoves.getIncoming()[i] : shortest });
    const auto delay = std::max (minDelaySamples, shortest - network.modulationDepth);
    // One sample is kept back for the nearer of the two reads. At 48000 Hz and size 0 the shortest
    // line is 598.75 samples; less 16.8 of modulation that is 581.95, which allows 580. wanted
    // must be at least 1.
    return std::clamp ((int) delay - 1, 1, wanted);
}

void FdnReverb::process (float* left, float* right, int numSamples) noexcept
{
    if (! prepared || left == nullptr || right == nullptr || numSamples <= 0)
        return;

    // Whatever resetLater() left has to go before the network reads the lines, or the old tail
    // would sound again.
    if (clearedUpTo < lineStorage.size())
        clearSome ((int) (lineStorage.size() - clearedUpTo));

    // Until the first sound after a reset nothing runs, the modulation included: a phrase after
    // silence sounds the same however long the silence and wherever it starts in the block.
    if (! heardSinceReset)
    {
        int first = 0;
        // Only exact zeros count as silence. A block of nothing else returns with its buffers
        // untouched and the modulation phase where it was.
        while (first < numSamples && left[first] == 0.0f && right[first] == 0.0f)
            ++first;
        if (first == numSamples)
            return;
        left += first;
        right += first;
        numSamples -= first;
        heardSinceReset = true;
    }

    for (int done = 0; done < numSamples;)
    {
        const int count = lineMoves.limit (safeChunkLength (std::min (chunkSamples, numSamples - done)));
        float* const chunkLeft = left + done;
        float* const chunkRight = right + done;

        // The input is read before the kernel adds the tail to the same buffers. When both
        // pointers are the same channel, the halves add up to that channel unchanged.
        for (int k = 0; k < count; ++k)
            chunkMono[(size_t) k] = 0.5f * (chunkLeft[k] + chunkRight[k]);

        diffuse (chunkMono.data(), count);
        runModulation (chunkPhase.data(), chunkSin.data(), chunkCos.data(), count);

        Chunk chunk { chunkMono.data(), chunkPhase.data(), chunkSin.data(), chunkCos.data(), chunkLeft, chunkRight, count };
        // Called once per chunk, since it moves the smoothers on by count samples. Without a ramp
        // the chunk's ramp pointers keep their defaults.
        if (runRamps (count))
        {
            chunk.gainRamp = chunkGains.data();
            chunk.dampingGainRamp = chunkDampingGain.data();
            chunk.dampingPoleRamp = chunkDampingPole.data();
        }
        if (lineMoves.isGliding())
        {
            chunk.glideStart = lineMoves.getGlideStart();
            chunk.glideStep = lineMoves.getSteps();
            chunk.glideDone = lineMoves.getGlideDone();
        }
        if (lineMoves.isFading())
        {
            lineMoves.fillFade (chunkFade.data(), count);
            chunk.incomingDelay = lineMoves.getIncoming();
            chunk.fade = chunkFade.data();
        }
        simd::runKernel (wideKernel, [&] (auto isa) { kernels::runFdnNetwork<decltype (isa)> (network, chunk); });
        // Moves on only after the kernel has run, because the glide and fade data given to the
        // chunk describe its start.
        lineMoves.advance (count, network.currentDelay, network.targetDelay);

        done += count;
    }
}
} // namespace quarrick
