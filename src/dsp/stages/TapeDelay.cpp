#include "TapeDelay.h"

#include "dsp/simd/BatchMath.h"
#include "dsp/kernels/TapeSaturator.h"

namespace quarrick
{
namespace
{
    // Loop saturator: small-signal gain 0.87 x 1.15 ~ 1, bounded to 0.87 per pass.
    constexpr float saturatorDrive = 1.15f;
    constexpr float saturatorLevel = 0.87f;
} // namespace

void TapeDelay::prepare (double sampleRate, int)
{
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    maxDelaySamples = (int) std::ceil (maxDelaySeconds * rate);

    line.setMaximumDelay (maxDelaySamples);

    OnePole low, high;
    low.setLowpassCorner (lowToneHz, rate);
    high.setLowpassCorner (highToneHz, rate);
    lowPair = pairCoefficients (low.gain, low.pole);
    highPair = pairCoefficients (high.gain, high.pole);

    delayHeads.reset (rate, delayTimeRampSeconds, delayTimeMaxBend);
    for (auto* smoother : { &feedbackSmoothed, &mixSmoothed, &pingPongSmoothed })
        smoother->reset (rate, controlRampSeconds);

    wideKernel = simd::useAvx2();
    reset();
}

void TapeDelay::reset() noexcept
{
    line.reset();
    lowState = Lane (0.0f);
    highState = Lane (0.0f);
    toneFirst = Lane (0.0f);
    toneWaiting = toneFirstSilent = false;
}

float TapeDelay::computeDelaySamples (float syncIndex, double bpm, double sampleRate, int maxDelay) noexcept
{
    static constexpr double wholeNotes[] = { 0.015625, 0.03125, 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0 };
    const int index = juce::jlimit (0, 8, juce::roundToInt (syncIndex));
    const double x = (60.0 / bpm) * 4.0 * wholeNotes[index] * sampleRate;
    return x < 1.0 ? 1.0f : (float) std::min ((double) maxDelay - 2.0, x);
}

void TapeDelay::setTargets (const Targets& targets) noexcept
{
    delayHeads.setTargetValue (juce::jlimit (0.0f, (float) maxDelaySamples, targets.delaySamples));
    feedbackSmoothed.setTargetValue (targets.feedback);
    mixSmoothed.setTargetValue (targets.mix);
    pingPongSmoothed.setTargetValue (targets.pingPong);
}

void TapeDelay::snapTargets (const Targets& targets) noexcept
{
    delayHeads.setCurrentAndTargetValue (juce::jlimit (0.0f, (float) maxDelaySamples, targets.delaySamples));
    feedbackSmoothed.setCurrentAndTargetValue (targets.feedback);
    mixSmoothed.setCurrentAndTargetValue (targets.mix);
    pingPongSmoothed.setCurrentAndTargetValue (targets.pingPong);
    line.setDelay (juce::jlimit (0.0f, (float) maxDelaySamples, targets.delaySamples));
}

template <bool stereo, bool ramping>
void TapeDelay::processEachSample (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                   int numSamples, float w) noexcept
{
    // Smoothers at rest give their target every sample: read them once, set the delay once.
    const float restingMix = mixSmoothed.getTargetValue();
    const float restingFeedback = feedbackSmoothed.getTargetValue();
    const float restingPingPong = pingPongSmoothed.getTargetValue();
    if (! ramping)
        line.setDelay (delayHeads.getDelay());

    auto low = lowState, high = highState;
    for (int i = 0; i < numSamples; ++i)
    {
        const float mix = ramping ? mixSmoothed.getNextValue() : restingMix;
        const float fb = ramping ? feedbackSmoothed.getNextValue() : restingFeedback;
        const float pp = ramping ? pingPongSmoothed.getNextValue() : restingPingPong;
        if (ramping)
        {
            delayHeads.next();
            line.setDelay (delayHeads.getDelay());
        }

        // Taps are read before this sample is written; both channels share one tanh. While two
        // heads crossfade, their mix is the tap: heard, toned and fed back alike.
        float rawLeft = 0.0f, rawRight = 0.0f;
        if (ramping && delayHeads.isFading())
        {
            rawLeft = delayHeads.mix ([this] (float d) { return line.readAt (0, d); });
            if constexpr (stereo)
                rawRight = delayHeads.mix ([this] (float d) { return line.readAt (1, d); });
        }
        else
        {
            rawLeft = line.read (0);
            rawRight = stereo ? line.read (1) : 0.0f;
        }
        const auto toned = toneFrame (Lane { rawLeft, rawRight, 0.0f, 0.0f }, low, high);
        const auto saturated = saturatorLevel * fastmath::tanh (saturatorDrive * toned);
        const float d = saturated.get (0);
        const float l = inLeft[i];

        if constexpr (stereo)
        {
            const float e = saturated.get (1);
            const float r = inRight[i];

            const float wc = juce::jlimit (0.0f, 1.0f, w);
            const float g = wc > 0.0f ? wc * e + (1.0f - wc) * d : d;
            const float f = wc > 0.0f ? wc * d + (1.0f - wc) * e : e;

            // Ping-pong: the mono sum enters the left line and each line feeds the other, whatever
            // the width, so the repeats alternate sides; the width stage sets how far they swing.
            line.write (0, 0.5f * (l + r) * pp + (1.0f - pp) * l + fb * ((1.0f - pp) * g + pp * e));
            line.write (1, (1.0f - pp) * r + fb * ((1.0f - pp) * f + pp * d));
            outLeft[i] = mix * d;
            outRight[i] = mix * e;
        }
        else
        {
            juce::ignoreUnused (inRight, outRight, w);
            // Mono ping-pong feeds back the untoned tap.
            line.write (0, 0.5f * l * pp + (1.0f - pp) * l + fb * ((1.0f - pp) * d + pp * rawLeft));
            outLeft[i] = mix * d;
        }
        line.advance();
    }
    lowState = low;
    highState = high;
}

namespace
{
    /** The line inputs and outputs of a resting chunk, from its saturated taps: the same sums as
        sample by sample, in loops the compiler vectorises. */
    template <bool crossFed>
    void feedStereo (const float* __restrict d, const float* __restrict e, const float* __restrict l,
                     const float* __restrict r, float* __restrict toLeft, float* __restrict toRight,
                     float* __restrict outLeft, float* __restrict outRight, int n, float wc, float fb, float pp,
                     float mix) noexcept
    {
        for (int j = 0; j < n; ++j)
        {
            const float g = crossFed ? wc * e[j] + (1.0f - wc) * d[j] : d[j];
            const float f = crossFed ? wc * d[j] + (1.0f - wc) * e[j] : e[j];
            toLeft[j] = 0.5f * (l[j] + r[j]) * pp + (1.0f - pp) * l[j] + fb * ((1.0f - pp) * g + pp * e[j]);
            toRight[j] = (1.0f - pp) * r[j] + fb * ((1.0f - pp) * f + pp * d[j]);
            outLeft[j] = mix * d[j];
            outRight[j] = mix * e[j];
        }
    }

    void feedMono (const float* __restrict d, const float* __restrict raw, const float* __restrict l,
                   float* __restrict toLeft, float* __restrict outLeft, int n, float fb, float pp, float mix) noexcept
    {
        for (int j = 0; j < n; ++j)
        {
            toLeft[j] = 0.5f * l[j] * pp + (1.0f - pp) * l[j] + fb * ((1.0f - pp) * d[j] + pp * raw[j]);
            outLeft[j] = mix * d[j];
        }
    }
} // namespace

template <bool stereo>
void TapeDelay::processResting (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                int numSamples, float w) noexcept
{
    const float mix = mixSmoothed.getTargetValue();
    const float fb = feedbackSmoothed.getTargetValue();
    const float pp = pingPongSmoothed.getTargetValue();
    const float wc = juce::jlimit (0.0f, 1.0f, w);
    line.setDelay (delayHeads.getDelay());

    // A chunk no longer than the delay reads only samples written before it: read and tone all its
    // taps, saturate them four at a time, then write the whole chunk.
    constexpr int maxChunk = LinearDelayLine::maxChunk;
    const int chunk = std::min (maxChunk, line.getWholeDelay());
    if (chunk < 4)
    {
        processEachSample<stereo, false> (inLeft, inRight, outLeft, outRight, numSamples, w);
        return;
    }

    // Not cleared as a whole: every block would pay for it, and only the saturator reads past n.
    alignas (32) std::array<float, maxChunk> rawLeft, rawRight;
    alignas (32) std::array<float, maxChunk + 8> tonedLeft, tonedRight;
    alignas (16) std::array<float, maxChunk> toLeft, toRight;
    auto low = lowState, high = highState;

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = std::min (chunk, numSamples - start);
        line.readChunk (0, rawLeft.data(), n);
        if constexpr (stereo)
            line.readChunk (1, rawRight.data(), n);

        const auto keep = [&] (int k, Lane toned) noexcept {
            tonedLeft[(size_t) k] = toned.get (0);
            if constexpr (stereo)
                tonedRight[(size_t) k] = toned.get (1);
        };
        const auto pair = [&] (int j) noexcept {
            return Lane { rawLeft[(size_t) j], stereo ? rawRight[(size_t) j] : 0.0f, rawLeft[(size_t) j + 1], stereo ? rawRight[(size_t) j + 1] : 0.0f };
        };
        // Two frames a step while they pair (see toneFrame); a frame left over, or where silence and
        // sound meet, goes on its own.
        for (int j = 0; j < n;)
        {
            for (; ! toneWaiting && j + 2 <= n; j += 2)
            {
                const auto taps = pair (j);
                if (! pairable (taps))
                    break;
                const auto toned = applyTone<false> (taps, low, high);
                keep (j, toned);
                keep (j + 1, lanes<2, 3, 2, 3> (toned));
            }
            if (j < n)
            {
                keep (j, toneFrame (Lane { rawLeft[(size_t) j], stereo ? rawRight[(size_t) j] : 0.0f, 0.0f, 0.0f }, low, high));
                ++j;
            }
        }

        // The saturator works in whole batches of up to eight: the lanes past n hold zeros, their
        // results are not used. Two stores each, where a fill of the few would be a call.
        for (auto* toned : { tonedLeft.data() + n, stereo ? tonedRight.data() + n : nullptr })
            if (toned != nullptr)
            {
                Lane (0.0f).store_unaligned (toned);
                Lane (0.0f).store_unaligned (toned + 4);
            }
        auto* const left = tonedLeft.data();
        auto* const right = stereo ? tonedRight.data() : nullptr;
        simd::runKernel (wideKernel, [=] (auto isa) { kernels::saturateTape<decltype (isa)> (left, right, n, saturatorDrive, saturatorLevel); });

        // Straight into the line where the chunk does not wrap around its end.
        auto* directLeft = line.contiguousWrite (0, n);
        auto* directRight = stereo ? line.contiguousWrite (1, n) : nullptr;
        auto* intoLeft = directLeft != nullptr ? directLeft : toLeft.data();
        auto* intoRight = directRight != nullptr ? directRight : toRight.data();

        if constexpr (stereo)
        {
            if (wc > 0.0f)
                feedStereo<true> (tonedLeft.data(), tonedRight.data(), inLeft + start, inRight + start, intoLeft, intoRight,
                                  outLeft + start, outRight + start, n, wc, fb, pp, mix);
            else
                feedStereo<false> (tonedLeft.data(), tonedRight.data(), inLeft + start, inRight + start, intoLeft, intoRight,
                                   outLeft + start, outRight + start, n, wc, fb, pp, mix);
            if (directRight == nullptr)
                line.writeChunk (1, toRight.data(), n);
        }
        else
        {
            feedMono (tonedLeft.data(), rawLeft.data(), inLeft + start, intoLeft, outLeft + start, n, fb, pp, mix);
        }

        if (directLeft == nullptr)
            line.writeChunk (0, toLeft.data(), n);
        line.advance (n);
    }
    lowState = low;
    highState = high;
}

void TapeDelay::process (const juce::AudioBuffer<float>& driven, juce::AudioBuffer<float>& output,
                         int numChannels, int numSamples, const std::atomic<float>& width) noexcept
{
    numChannels = std::min ({ numChannels, 2, driven.getNumChannels(), output.getNumChannels() });
    if (numChannels <= 0 || maxDelaySamples <= 0)
        return;

    const bool ramping = mixSmoothed.isSmoothing() || feedbackSmoothed.isSmoothing() || pingPongSmoothed.isSmoothing()
                         || delayHeads.isMoving();
    const float w = width.load (std::memory_order_relaxed);
    const auto* inLeft = driven.getReadPointer (0);
    auto* outLeft = output.getWritePointer (0);

    if (numChannels > 1)
    {
        const auto* inRight = driven.getReadPointer (1);
        auto* outRight = output.getWritePointer (1);
        if (ramping)
            processEachSample<true, true> (inLeft, inRight, outLeft, outRight, numSamples, w);
        else
            processResting<true> (inLeft, inRight, outLeft, outRight, numSamples, w);
    }
    else if (ramping)
        processEachSample<false, true> (inLeft, nullptr, outLeft, nullptr, numSamples, w);
    else
        processResting<false> (inLeft, nullptr, outLeft, nullptr, numSamples, w);

    line.trackLoudWrites (numChannels, numSamples, audibleLevel);
}

bool TapeDelay::holdsAudible() const noexcept
{
    return line.holdsLoudWithin (delayHeads.getReach());
}
} // namespace quarrick
