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
    current.s1 = fastmath::Float4 {};
    current.s2 = fastmath::Float4 {};
}

void CutFilter::updateCoefficients() noexcept
{
    const auto g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffHz / sampleRate));
    const auto r2 = static_cast<float> (1.0 / resonance);
    const auto h = static_cast<float> (1.0 / (1.0 + r2 * g + g * g));
    current.g = fastmath::broadcast (g);
    current.feedback = fastmath::broadcast (g + r2);
    current.h = fastmath::broadcast (h);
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

void CutFilter::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    process (buffer, buffer, numChannels, numSamples);
}

void CutFilter::process (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                         int numChannels, int numSamples) noexcept
{
    process (source, destination, numChannels, numSamples, [] (int) noexcept {});
}
} // namespace quarrick
