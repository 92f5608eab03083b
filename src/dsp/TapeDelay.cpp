/*
 * Plays a tempo-timed echo whose taps are toned, saturated and fed back into the delay line.
 * prepare() must come first: until it has sized the line, process() returns without touching the
 * output. Controls reach the audio through four smoothers, by a ramp from setTargets() or a jump
 * from snapTargets(). process() then works sample by sample while a smoother moves, or in chunks
 * once all rest. Both routes share the line and the tone filters, so the echo carries on when the
 * route changes between blocks.
 */
#include "TapeDelay.h"

#include <cstring>
#include "FastMath.h"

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
    // A zero, negative or NaN rate fails this test and falls back to 44100.
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    maxDelaySamples = (int) std::ceil (maxDelaySeconds * rate);

    line.setMaximumDelay (maxDelaySamples);

    for (auto& tone : lowTone)
        tone.setLowpassCorner (lowToneHz, rate);
    for (auto& tone : highTone)
        tone.setLowpassCorner (highToneHz, rate);

    // Setting a ramp length also ends a ramp under way: the smoother lands on its target. At 48
    // kHz the delay time takes about 1920 samples, the other controls about 960.
    delayTimeSmoothed.reset (rate, delayTimeRampSeconds);
    for (auto* smoother : { &feedbackSmoothed, &mixSmoothed, &pingPongSmoothed })
        smoother->reset (rate, controlRampSeconds);

    reset();
}

// Empties the audio state only; the smoothers keep their values and ramps.
void TapeDelay::reset() noexcept
{
    line.reset();
    for (auto& tone : lowTone)
        tone.reset();
    for (auto& tone : highTone)
        tone.reset();
}

// A whole note lasts four beats: index 4 at 120 bpm is 0.5 s x 4 x 0.25 = 0.5 s, or 24000 samples
// at 48 kHz. Index 8 at 40 bpm asks for 24 s and is cut to maxDelay - 2 on a 20 s line, as is a
// tempo of 0, whose quotient is infinite.
float TapeDelay::computeDelaySamples (float syncIndex, double bpm, double sampleRate, int maxDelay) noexcept
{
    static constexpr double wholeNotes[] = { 0.015625, 0.03125, 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0 };
    const int index = juce::jlimit (0, 8, juce::roundToInt (syncIndex));
    const double x = (60.0 / bpm) * 4.0 * wholeNotes[index] * sampleRate;
    return x < 1.0 ? 1.0f : (float) std::min ((double) maxDelay - 2.0, x);
}

void TapeDelay::setTargets (const Targets& targets) noexcept
{
    // A target equal to the present one starts no new ramp, so repeated calls with unchanged
    // values let the smoothers come to rest.
    delayTimeSmoothed.setTargetValue (targets.delaySamples);
    feedbackSmoothed.setTargetValue (targets.feedback);
    mixSmoothed.setTargetValue (targets.mix);
    pingPongSmoothed.setTargetValue (targets.pingPong);
}

void TapeDelay::snapTargets (const Targets& targets) noexcept
{
    delayTimeSmoothed.setCurrentAndTargetValue (targets.delaySamples);
    feedbackSmoothed.setCurrentAndTargetValue (targets.feedback);
    mixSmoothed.setCurrentAndTargetValue (targets.mix);
    pingPongSmoothed.setCurrentAndTargetValue (targets.pingPong);
    // Set here too, so getCurrentDelaySamples() reports the new time before the next block runs.
    line.setDelay (juce::jlimit (0.0f, (float) maxDelaySamples, targets.delaySamples));
}

float TapeDelay::applyTone (size_t channel, float tap) noexcept
{
    // Subtracting what the low-pass follows leaves the part above its corner. Each call advances
    // the channel's filter states, so it must run once per sample, in time order.
    const float highPassed = tap - lowTone[channel].process (tap);
    return highTone[channel].process (highPassed);
}

template <bool stereo, bool ramping>
void TapeDelay::processBlock (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                              int numSamples, const std::atomic<float>& width) noexcept
{
    const auto maxDelay = (float) maxDelaySamples;

    // Smoothers at rest give their target every sample: read them once, set the delay once.
    const float restingMix = mixSmoothed.getTargetValue();
    const float restingFeedback = feedbackSmoothed.getTargetValue();
    const float restingPingPong = pingPongSmoothed.getTargetValue();
    if (! ramping)
        line.setDelay (juce::jlimit (0.0f, maxDelay, delayTimeSmoothed.getTargetValue()));

    for (int i = 0; i < numSamples; ++i)
    {
        // Each smoother steps once per sample; one that arrives inside the block goes on giving
        // its target.
        const float mix = ramping ? mixSmoothed.getNextValue() : restingMix;
        const float fb = ramping ? feedbackSmoothed.getNextValue() : restingFeedback;
        const float w = width.load (std::memory_order_relaxed);
        const float pp = ramping ? pingPongSmoothed.getNextValue() : restingPingPong;
        if (ramping)
            line.setDelay (juce::jlimit (0.0f, maxDelay, delayTimeSmoothed.getNextValue()));

        // Taps are read before this sample is written; both channels share one tanh.
        const float rawLeft = line.read (0);
        const float rawRight = stereo ? line.read (1) : 0.0f;
        const auto toned = fastmath::Float4 { applyTone (0, rawLeft), stereo ? applyTone (1, rawRight) : 0.0f, 0.0f, 0.0f };
        const auto saturated = saturatorLevel * fastmath::tanh (saturatorDrive * toned);
        const float d = saturated[0];
        const float l = inLeft[i];

        if constexpr (stereo)
        {
            const float e = saturated[1];
            const float r = inRight[i];

            // Width blends the taps to feed back: at 0.25, g is a quarter e and three quarters d;
            // at 1 the channels swap. At 0 the other tap is left out, not multiplied by zero,
            // since 0 x NaN is still NaN.
            const float wc = juce::jlimit (0.0f, 1.0f, w);
            const float g = wc > 0.0f ? wc * e + (1.0f - wc) * d : d;
            const float f = wc > 0.0f ? wc * d + (1.0f - wc) * e : e;

            // Ping-pong at 0 gives each side its own input. At 1 the left takes the mono sum, the
            // right no input, and g and f trade places. With width 0, feedback 0.5 and an input of
            // 1 on the left alone, the left line gets 0.5, the right 0.25 one delay later, then
            // the left 0.125, tone and saturation aside.
            line.write (0, 0.5f * (l + r) * pp + (1.0f - pp) * l + fb * ((1.0f - pp) * g + pp * f));
            line.write (1, (1.0f - pp) * r + fb * ((1.0f - pp) * f + pp * g));
            // The mix scales the output alone, so the loop keeps running at mix 0.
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
    }
}

// Valid only while no smoother moves, as it reads targets instead of current values.
template <bool stereo>
void TapeDelay::processResting (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                int numSamples, const std::atomic<float>& width) noexcept
{
    const float mix = mixSmoothed.getTargetValue();
    const float fb = feedbackSmoothed.getTargetValue();
    const float pp = pingPongSmoothed.getTargetValue();
    // Must precede the loop, which takes its chunk size from the line's delay.
    line.setDelay (juce::jlimit (0.0f, (float) maxDelaySamples, delayTimeSmoothed.getTargetValue()));

    // A chunk no longer than the delay reads only samples written before it: read and tone all
    // its taps first, saturate them four at a time, then write. The same sums as sample by sample.
    constexpr int maxChunk = 32;
    alignas (16) std::array<float, maxChunk> rawLeft {}, tonedLeft {}, tonedRight {};

    for (int start = 0; start < numSamples;)
    {
        // With a long delay, 100 samples go as 32, 32, 32 and 4; a whole delay of 10 gives chunks
        // of at most 10. Below 4 the rest of the block goes to processBlock(), which also covers a
        // whole delay of 0, where start would never move on.
        const int n = std::min ({ maxChunk, numSamples - start, line.getWholeDelay() });
        if (n < 4)
        {
            processBlock<stereo, false> (inLeft + start, stereo ? inRight + start : nullptr, outLeft + start,
                                         stereo ? outRight + start : nullptr, numSamples - start, width);
            return;
        }

        for (int j = 0; j < n; ++j)
        {
            rawLeft[(size_t) j] = line.readAhead (0, j);
            tonedLeft[(size_t) j] = applyTone (0, rawLeft[(size_t) j]);
            if constexpr (stereo)
                tonedRight[(size_t) j] = applyTone (1, line.readAhead (1, j));
        }

        // Rounds up to whole vectors: n = 10 also saturates slots 10 and 11, which lie inside the
        // 32 and are not read before being refilled.
        for (int j = 0; j < n; j += 4)
        {
            fastmath::Float4 x;
            std::memcpy (&x, tonedLeft.data() + j, sizeof x);
            x = saturatorLevel * fastmath::tanh (saturatorDrive * x);
            std::memcpy (tonedLeft.data() + j, &x, sizeof x);
            if constexpr (stereo)
            {
                std::memcpy (&x, tonedRight.data() + j, sizeof x);
                x = saturatorLevel * fastmath::tanh (saturatorDrive * x);
                std::memcpy (tonedRight.data() + j, &x, sizeof x);
            }
        }

        // These sums must match those in processBlock(), or the sound would change as ramps start
        // and stop.
        for (int j = 0; j < n; ++j)
        {
            const int i = start + j;
            const float w = width.load (std::memory_order_relaxed);
            const float d = tonedLeft[(size_t) j];
            const float l = inLeft[i];

            if constexpr (stereo)
            {
                const float e = tonedRight[(size_t) j];
                const float r = inRight[i];

                const float wc = juce::jlimit (0.0f, 1.0f, w);
                const float g = wc > 0.0f ? wc * e + (1.0f - wc) * d : d;
                const float f = wc > 0.0f ? wc * d + (1.0f - wc) * e : e;

                line.write (0, 0.5f * (l + r) * pp + (1.0f - pp) * l + fb * ((1.0f - pp) * g + pp * f));
                line.write (1, (1.0f - pp) * r + fb * ((1.0f - pp) * f + pp * g));
                outLeft[i] = mix * d;
                outRight[i] = mix * e;
            }
            else
            {
                juce::ignoreUnused (w);
                line.write (0, 0.5f * l * pp + (1.0f - pp) * l + fb * ((1.0f - pp) * d + pp * rawLeft[(size_t) j]));
                outLeft[i] = mix * d;
            }
        }
        start += n;
    }
}

void TapeDelay::process (const juce::AudioBuffer<float>& driven, juce::AudioBuffer<float>& output,
                         int numChannels, int numSamples, const std::atomic<float>& width) noexcept
{
    numChannels = std::min ({ numChannels, 2, driven.getNumChannels(), output.getNumChannels() });
    if (numChannels <= 0 || maxDelaySamples <= 0)
        return;

    // One moving smoother sends the whole block down the ramping route, because the chunked one
    // would jump straight to the targets.
    const bool ramping = mixSmoothed.isSmoothing() || feedbackSmoothed.isSmoothing() || pingPongSmoothed.isSmoothing()
                         || delayTimeSmoothed.isSmoothing();
    const auto* inLeft = driven.getReadPointer (0);
    auto* outLeft = output.getWritePointer (0);

    if (numChannels > 1)
    {
        const auto* inRight = driven.getReadPointer (1);
        auto* outRight = output.getWritePointer (1);
        if (ramping)
            processBlock<true, true> (inLeft, inRight, outLeft, outRight, numSamples, width);
        else
            processResting<true> (inLeft, inRight, outLeft, outRight, numSamples, width);
    }
    else if (ramping)
        processBlock<false, true> (inLeft, nullptr, outLeft, nullptr, numSamples, width);
    else
        processResting<false> (inLeft, nullptr, outLeft, nullptr, numSamples, width);
}
} // namespace quarrick
