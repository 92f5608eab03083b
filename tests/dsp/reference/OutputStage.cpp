/*
 * Joins the dry, delay and reverb signals of a block in four steps driven by per-sample smoothers.
 * feedSerial writes the reverb's input and records the serial amount used for each sample; once
 * the reverb has run, assembleWet uses that record to take the same feed out again and adds the
 * delay at its own gain. processWidth then scales the upper side signal, and mixOutput ducks the
 * wet signal by the host's level and writes the clipped sum into the host buffer. prepare must
 * come first, since it sizes the record and sets the ramps and envelope coefficients.
 */
#include "OutputStage.h"

namespace quarrick::reference
{
namespace
{
    constexpr double rampSeconds = 0.02;
    constexpr float sideLowpassHz = 120.0f;
    constexpr double duckAttackSeconds = 0.005;
    constexpr double duckReleaseSeconds = 0.14;
    constexpr float duckMaxDepthDb = -18.0f;
    constexpr float duckThreshold = 0.03f; // envelope below which nothing is ducked
    constexpr float duckSlope = 3.2f;      // full depth from an envelope of 0.3425
    constexpr float clipKnee = 0.95f;
    // In single precision the curve reaches 1 exactly for inputs above about 3; the clip must stay below 1.
    constexpr float clipCeiling = 0.99999994f;

    // Bends magnitudes above 0.95 towards 1 with tanh and keeps the sign: 1.2 gives 0.95 + 0.05 x
    // tanh (1.0), about 0.988. NaN and infinities become 0.
    float softClip (float y) noexcept
    {
        if (! std::isfinite (y))
            return 0.0f;

        const auto magnitude = std::abs (y);
        if (magnitude <= clipKnee)
            return y;

        const auto clipped = std::min (clipKnee + (1.0f - clipKnee) * std::tanh ((magnitude - clipKnee) * 4.0f), clipCeiling);
        return y < 0.0f ? -clipped : clipped;
    }
} // namespace

void OutputStage::prepare (double sampleRate, int maxBlockSize)
{
    serialAmounts.assign ((size_t) std::max (1, maxBlockSize), 1.0f);
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;

    for (auto* s : { &wetSmoothed, &widthSmoothed, &serialAmountSmoothed, &parallelDelayGainSmoothed, &dryGainSmoothed, &duckingSmoothed })
        s->reset (rate, rampSeconds);

    sideLowpass.setLowpassCorner (sideLowpassHz, rate);
    // Share of the remaining distance that the envelope covers per sample: at 48 kHz the attack
    // spans 240 samples, giving about 0.00416, and the release 6720 samples, giving about
    // 0.000149.
    duckAttack = (float) (1.0 - std::exp (-1.0 / (duckAttackSeconds * rate)));
    duckRelease = (float) (1.0 - std::exp (-1.0 / (duckReleaseSeconds * rate)));
    reset();
}

void OutputStage::reset() noexcept
{
    sideLowpass.reset();
    duckEnvelope = 0.0f;
}

// Setting an unchanged target again does not restart its ramp, so this can run every block. Each
// ramp advances only in the step that reads it; the width ramp stands still while processWidth
// returns early for mono.
void OutputStage::setTargets (const Targets& targets) noexcept
{
    wetSmoothed.setTargetValue (targets.wet);
    widthSmoothed.setTargetValue (targets.width);
    parallelDelayGainSmoothed.setTargetValue (targets.parallelDelayGain);
    serialAmountSmoothed.setTargetValue (targets.serialAmount);
    dryGainSmoothed.setTargetValue (targets.dryGain);
}

void OutputStage::snapTargets (const Targets& targets) noexcept
{
    wetSmoothed.setCurrentAndTargetValue (targets.wet);
    widthSmoothed.setCurrentAndTargetValue (targets.width);
    parallelDelayGainSmoothed.setCurrentAndTargetValue (targets.parallelDelayGain);
    serialAmountSmoothed.setCurrentAndTargetValue (targets.serialAmount);
    dryGainSmoothed.setCurrentAndTargetValue (targets.dryGain);
}

void OutputStage::snapDucking (float ducking) noexcept
{
    duckingSmoothed.setCurrentAndTargetValue (std::clamp (ducking, 0.0f, 1.0f));
}

void OutputStage::feedSerial (juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& driven,
                              const juce::AudioBuffer<float>& delay, int numChannels, int numSamples) noexcept
{
    const int channels = std::min (numChannels, 2);

    for (int i = 0; i < numSamples; ++i)
    {
        // numSamples must not exceed the prepared block size, because serialAmounts is indexed
        // without a check.
        const auto s = serialAmounts[(size_t) i] = serialAmountSmoothed.getNextValue();
        for (int ch = 0; ch < channels; ++ch)
            wet.setSample (ch, i, driven.getSample (ch, i) + s * delay.getSample (ch, i));
    }
}

void OutputStage::assembleWet (juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& driven,
                               const juce::AudioBuffer<float>& delay, int numChannels, int numSamples) noexcept
{
    const int channels = std::min (numChannels, 2);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto g = parallelDelayGainSmoothed.getNextValue();
        const auto s = serialAmounts[(size_t) i]; // what the feed took for this sample
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto d = delay.getSample (ch, i);
            // With s = 1, driven 0.5, delay 0.2 and no pre-delay, a reverb tail of 0.1 makes wet
            // 0.8; removing the feed of 0.7 leaves 0.1, and g = 1 brings it to 0.3. A freshly
            // drawn s would differ during a ramp and leave part of the feed behind.
            wet.setSample (ch, i, wet.getSample (ch, i) - (s * d + driven.getSample (ch, i)) + g * d);
        }
    }
}

void OutputStage::processWidth (juce::AudioBuffer<float>& wet, int numChannels, int numSamples) noexcept
{
    if (numChannels < 2 || numSamples < 1 || wet.getNumChannels() < 2)
        return;

    auto* left = wet.getWritePointer (0);
    auto* right = wet.getWritePointer (1);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto w = widthSmoothed.getNextValue();
        const auto mid = (left[i] + right[i]) * 0.5f;
        const auto side = (left[i] - right[i]) * 0.5f;
        const auto low = sideLowpass.process (side);
        // Only the part above the low-pass is scaled, so bass keeps its stereo image at every
        // width. Left 0.6 and right 0.2 give mid 0.4 and side 0.2; with low 0.05 and w = 2 the new
        // side is 0.35, so the outputs are 0.75 and 0.05.
        const auto newSide = low + w * (side - low);
        left[i] = mid + newSide;
        right[i] = mid - newSide;
    }
}

float OutputStage::mixOutput (juce::AudioBuffer<float>& host, const juce::AudioBuffer<float>& wet,
                              int numChannels, int numSamples, float ducking) noexcept
{
    duckingSmoothed.setTargetValue (std::clamp (ducking, 0.0f, 1.0f));
    const int channels = std::min ({ numChannels, 2, host.getNumChannels() });
    float minDb = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto w = wetSmoothed.getNextValue();
        const auto dg = dryGainSmoothed.getNextValue();
        const auto depthDb = duckMaxDepthDb * duckingSmoothed.getNextValue();
        const auto range = std::pow (10.0f, depthDb / 20.0f) - 1.0f;

        // Host channel 0 alone drives the envelope, and it must be read before the channel loop
        // below overwrites it with the mix.
        const auto x = host.getNumChannels() > 0 ? std::abs (host.getSample (0, i)) : 0.0f;
        duckEnvelope += (x - duckEnvelope) * (x > duckEnvelope ? duckAttack : duckRelease);

        const auto u = std::clamp ((duckEnvelope - duckThreshold) * duckSlope, 0.0f, 1.0f);
        // With ducking at 1, range is about -0.874; an envelope of 0.1 gives u = 0.224 and so a
        // wet gain of about 0.804.
        const auto duck = 1.0f + u * range;
        if (u > 0.0f && depthDb < 0.0f)
            minDb = std::min (minDb, u * depthDb);

        for (int ch = 0; ch < channels; ++ch)
            host.setSample (ch, i, softClip (w * duck * wet.getSample (ch, i) + dg * host.getSample (ch, i)));
    }

    return minDb;
}
} // namespace quarrick::reference
