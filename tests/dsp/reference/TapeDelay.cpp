/*
 * Runs a one- or two-channel echo whose feedback passes through tone filters and a saturator on
 * its way back into the delay line. For each sample the ramps and read heads advance once, the
 * line is read, the taps are toned, and input plus feedback is written back. The filters, heads
 * and line all carry state from sample to sample, so that order matters. A running count of quiet
 * writes lets holdsAudible answer without searching the line.
 */
#include "TapeDelay.h"

namespace quarrick::reference
{
namespace
{
    // Loop saturator: small-signal gain 0.87 x 1.15 ~ 1, bounded to 0.87 per pass.
    constexpr float saturatorDrive = 1.15f;
    constexpr float saturatorLevel = 0.87f;
} // namespace

void TapeDelay::prepare (double sampleRate, int maxBlockSize)
{
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    maxDelaySamples = (int) std::ceil (maxDelaySeconds * rate);

    line.setMaximumDelayInSamples (maxDelaySamples);
    line.prepare ({ rate, (juce::uint32) std::max (1, maxBlockSize), 2 });

    for (auto& tone : lowTone)
        tone.setLowpassCorner (lowToneHz, rate);
    for (auto& tone : highTone)
        tone.setLowpassCorner (highToneHz, rate);

    delayHeads.reset (rate, delayTimeRampSeconds, delayTimeMaxBend);
    for (auto* smoother : { &feedbackSmoothed, &mixSmoothed, &pingPongSmoothed })
        smoother->reset (rate, controlRampSeconds);

    reset();
}

void TapeDelay::reset() noexcept
{
    line.reset();
    // This count lies far above the line's capacity (960000 samples at 48 kHz), so holdsAudible
    // stays false until a loud sample is written.
    writesSinceLoud = 1LL << 40;
    for (auto& tone : lowTone)
        tone.reset();
    for (auto& tone : highTone)
        tone.reset();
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
    // getCurrentDelaySamples reports the line's own delay, so it is set here to be right even
    // before the next process call.
    line.setDelay (juce::jlimit (0.0f, (float) maxDelaySamples, targets.delaySamples));
}

// Subtracting the low-pass output leaves what lies above 110 Hz; the second filter then removes
// the top. Both filters keep state, so call this exactly once per channel and sample. A toned
// value of 0.5 comes out as 0.87 x tanh (0.575), about 0.45.
float TapeDelay::applyTone (size_t channel, float tap) noexcept
{
    const float highPassed = tap - lowTone[channel].process (tap);
    const float toned = highTone[channel].process (highPassed);
    return saturatorLevel * std::tanh (saturatorDrive * toned);
}

void TapeDelay::process (const juce::AudioBuffer<float>& driven, juce::AudioBuffer<float>& output,
                         int numChannels, int numSamples, const std::atomic<float>& width) noexcept
{
    numChannels = std::min ({ numChannels, 2, driven.getNumChannels(), output.getNumChannels() });
    if (numChannels <= 0 || maxDelaySamples <= 0)
        return;

    const bool stereo = numChannels > 1;
    const auto* inLeft = driven.getReadPointer (0);
    const auto* inRight = stereo ? driven.getReadPointer (1) : nullptr;
    auto* outLeft = output.getWritePointer (0);
    auto* outRight = stereo ? output.getWritePointer (1) : nullptr;
    const auto maxDelay = (float) maxDelaySamples;

    for (int i = 0; i < numSamples; ++i)
    {
        const float mix = mixSmoothed.getNextValue();
        const float fb = feedbackSmoothed.getNextValue();
        const float w = width.load (std::memory_order_relaxed);
        const float pp = pingPongSmoothed.getNextValue();
        delayHeads.next();
        const bool fading = delayHeads.isFading();

        // Taps are read before this sample is written; while crossfading, the mix of both heads.
        auto tap = [&] (int channel) {
            const float heard = fading ? delayHeads.mix ([&] (float d) { return line.popSample (channel, juce::jlimit (0.0f, maxDelay, d), false); }) : 0.0f;
            // Reading the heads for the mix overwrites the line's delay, so it is set again
            // afterwards. The read that follows is the only one that moves the read pointer, once
            // per channel and sample, whether fading or not.
            line.setDelay (juce::jlimit (0.0f, maxDelay, delayHeads.getDelay()));
            const float head = line.popSample (channel);
            return fading ? heard : head;
        };
        const float rawLeft = tap (0);
        const float d = applyTone (0, rawLeft);
        const float l = inLeft[i];

        if (stereo)
        {
            const float e = applyTone (1, tap (1));
            const float r = inRight[i];

            const float wc = juce::jlimit (0.0f, 1.0f, w);
            // Width sets how much each side's feedback takes from the other: 0 keeps the sides
            // apart, 1 swaps them. With wc = 0.25, d = 0.8 and e = 0.4, g is 0.7 and f is 0.5.
            const float g = wc > 0.0f ? wc * e + (1.0f - wc) * d : d;
            const float f = wc > 0.0f ? wc * d + (1.0f - wc) * e : e;

            // Ping-pong: the mono sum enters the left line and each line feeds the other.
            const float toLeft = 0.5f * (l + r) * pp + (1.0f - pp) * l + fb * ((1.0f - pp) * g + pp * e);
            // At pp = 1 no input enters the right line directly; it receives only fb x d, so a new
            // sound reaches the right side one delay after the left.
            const float toRight = (1.0f - pp) * r + fb * ((1.0f - pp) * f + pp * d);
            line.pushSample (0, toLeft);
            line.pushSample (1, toRight);
            // The count looks at what is written, feedback included, so repeats keep it at 0 until
            // both lines fall below the level.
            writesSinceLoud = std::abs (toLeft) >= trackedLevel || std::abs (toRight) >= trackedLevel ? 0 : writesSinceLoud + 1;
            // Mix scales only the output, not the loop: at mix 0 the echoes go on circulating
            // unheard.
            outLeft[i] = mix * d;
            outRight[i] = mix * e;
        }
        else
        {
            // Mono ping-pong feeds back the untoned tap.
            const float toLeft = 0.5f * l * pp + (1.0f - pp) * l + fb * ((1.0f - pp) * d + pp * rawLeft);
            line.pushSample (0, toLeft);
            writesSinceLoud = std::abs (toLeft) >= trackedLevel ? 0 : writesSinceLoud + 1;
            outLeft[i] = mix * d;
        }
    }
}

bool TapeDelay::holdsAudible (float level) const noexcept
{
    jassert (level == trackedLevel);
    juce::ignoreUnused (level);
    const auto reach = delayHeads.getReach();
    // Interpolation also touches the older neighbour of a fractional position, hence the rounding
    // up. A reach of 2205.5 keeps this true up to a count of 2207.
    return (float) writesSinceLoud <= std::ceil (reach) + 1.0f;
}
} // namespace quarrick::reference
