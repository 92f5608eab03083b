#include "CutFilter.h"

namespace quarrick
{
namespace
{
    constexpr float filterResonance = 0.707f;
    constexpr float changeThreshold = 1.0e-6f;
    // The filter turns unstable at Nyquist; the engine's one-pole filters use the same limit.
    constexpr double maxCutoffRatio = 0.49;
} // namespace

CutFilter::CutFilter (juce::dsp::StateVariableTPTFilterType filterType) : type (filterType) {}

void CutFilter::prepare (double rate, int)
{
    sampleRate = rate;
    updateCoefficients();
    reset();
    lastCutoffHz = -1.0f;
}

void CutFilter::reset() noexcept
{
    s1.fill (0.0f);
    s2.fill (0.0f);
}

void CutFilter::updateCoefficients() noexcept
{
    g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffHz / sampleRate));
    r2 = static_cast<float> (1.0 / resonance);
    h = static_cast<float> (1.0 / (1.0 + r2 * g + g * g));
}

void CutFilter::setCutoffHz (float newCutoffHz) noexcept
{
    if (std::abs (newCutoffHz - lastCutoffHz) <= changeThreshold)
        return;

    lastCutoffHz = newCutoffHz;
    resonance = filterResonance;
    cutoffHz = (float) std::min ((double) newCutoffHz, maxCutoffRatio * sampleRate);
    updateCoefficients();
}

template <bool highpass>
void CutFilter::processChannel (float* data, int numSamples, size_t channel) noexcept
{
    auto ls1 = s1[channel];
    auto ls2 = s2[channel];
    const auto feedback = g + r2;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto yHP = h * (data[i] - ls1 * feedback - ls2);
        const auto yBP = yHP * g + ls1;
        ls1 = yHP * g + yBP;
        const auto yLP = yBP * g + ls2;
        ls2 = yBP * g + yLP;
        data[i] = highpass ? yHP : yLP;
    }

    s1[channel] = ls1;
    s2[channel] = ls2;
}

void CutFilter::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    numChannels = std::min ({ numChannels, 2, buffer.getNumChannels() });
    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (type == juce::dsp::StateVariableTPTFilterType::highpass)
            processChannel<true> (buffer.getWritePointer (ch), numSamples, (size_t) ch);
        else
            processChannel<false> (buffer.getWritePointer (ch), numSamples, (size_t) ch);
    }
}
} // namespace quarrick
