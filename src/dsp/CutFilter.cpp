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

template <bool highpass, int numChannels>
void CutFilter::processChannels (float* const* channels, int numSamples) noexcept
{
    // The channels' recurrences are independent; running them side by side overlaps their latency.
    std::array<float, numChannels> ls1, ls2;
    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        ls1[ch] = s1[ch];
        ls2[ch] = s2[ch];
    }
    const auto feedback = g + r2;

    for (int i = 0; i < numSamples; ++i)
    {
        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        {
            auto& x = channels[ch][i];
            const auto yHP = h * (x - ls1[ch] * feedback - ls2[ch]);
            const auto yBP = yHP * g + ls1[ch];
            ls1[ch] = yHP * g + yBP;
            const auto yLP = yBP * g + ls2[ch];
            ls2[ch] = yBP * g + yLP;
            x = highpass ? yHP : yLP;
        }
    }

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        s1[ch] = ls1[ch];
        s2[ch] = ls2[ch];
    }
}

void CutFilter::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    numChannels = std::min ({ numChannels, 2, buffer.getNumChannels() });
    auto* const* channels = buffer.getArrayOfWritePointers();
    const bool highpass = type == juce::dsp::StateVariableTPTFilterType::highpass;

    if (numChannels == 2)
        highpass ? processChannels<true, 2> (channels, numSamples) : processChannels<false, 2> (channels, numSamples);
    else if (numChannels == 1)
        highpass ? processChannels<true, 1> (channels, numSamples) : processChannels<false, 1> (channels, numSamples);
}
} // namespace quarrick
