/*
 * Runs a two-integrator state-variable filter in place and returns its high-pass or low-pass
 * output. setCutoffHz turns a frequency into a target for the coefficient g, and process moves g
 * one step per sample. Call prepare first, since the target depends on the sample rate.
 */
#include "CutFilter.h"

namespace quarrick::reference
{
namespace
{
    constexpr float resonance = 0.707f;
    constexpr float changeThreshold = 1.0e-6f;
    // The filter turns unstable at Nyquist; the engine's one-pole filters use the same limit.
    constexpr double maxCutoffRatio = 0.49;
    constexpr double glideSeconds = 0.02;
} // namespace

CutFilter::CutFilter (juce::dsp::StateVariableTPTFilterType filterType) : type (filterType) {}

void CutFilter::prepare (double rate, int)
{
    sampleRate = rate;
    g.reset (rate, glideSeconds);
    reset();
    // A negative value marks that no cut-off has been set, so the next one applies without a
    // glide.
    lastCutoffHz = -1.0f;
}

void CutFilter::reset() noexcept
{
    s1 = {};
    s2 = {};
    g.setCurrentAndTargetValue (g.getTargetValue());
}

void CutFilter::setCutoffHz (float cutoffHz) noexcept
{
    if (std::abs (cutoffHz - lastCutoffHz) <= changeThreshold)
        return;

    const bool first = lastCutoffHz < 0.0f;
    lastCutoffHz = cutoffHz;
    r2 = static_cast<float> (1.0 / resonance);
    // At 48 kHz the limit is 23520 Hz; the tangent below grows without bound towards 24000 Hz.
    const auto limited = (float) std::min ((double) cutoffHz, maxCutoffRatio * sampleRate);
    const auto target = static_cast<float> (std::tan (juce::MathConstants<double>::pi * limited / sampleRate));
    if (first)
        g.setCurrentAndTargetValue (target);
    else
        g.setTargetValue (target);
}

void CutFilter::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    const bool highpass = type == juce::dsp::StateVariableTPTFilterType::highpass;
    for (int i = 0; i < numSamples; ++i)
    {
        // g advances once per sample, outside the channel loop, so the channels share one glide.
        const auto gain = g.getNextValue();
        const auto h = static_cast<float> (1.0 / (1.0 + r2 * gain + gain * gain));
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& ls1 = s1[(size_t) ch];
            auto& ls2 = s2[(size_t) ch];
            const auto x = buffer.getSample (ch, i);
            // h solves the feedback loop for the current sample, so no extra sample of delay is
            // needed.
            const auto yHP = h * (x - ls1 * (gain + r2) - ls2);
            const auto yBP = yHP * gain + ls1;
            ls1 = yHP * gain + yBP;
            const auto yLP = yBP * gain + ls2;
            ls2 = yBP * gain + yLP;
            buffer.setSample (ch, i, highpass ? yHP : yLP);
        }
    }
}
} // namespace quarrick::reference
