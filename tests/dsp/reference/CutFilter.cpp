#include "CutFilter.h"

namespace quarrick::reference
{
namespace
{
    constexpr float resonance = 0.707f;
    constexpr float changeThreshold = 1.0e-6f;
    // The filter turns unstable at Nyquist; the engine's one-pole filters use the same limit.
    constexpr double maxCutoffRatio = 0.49;
} // namespace

CutFilter::CutFilter (juce::dsp::StateVariableTPTFilterType filterType) : type (filterType) {}

void CutFilter::prepare (double rate, int maxBlockSize)
{
    sampleRate = rate;
    filter.prepare ({ rate, (juce::uint32) std::max (1, maxBlockSize), 2 });
    filter.setType (type);
    filter.reset();
    lastCutoffHz = -1.0f;
}

void CutFilter::reset() noexcept
{
    filter.reset();
}

void CutFilter::setCutoffHz (float cutoffHz) noexcept
{
    if (std::abs (cutoffHz - lastCutoffHz) <= changeThreshold)
        return;

    lastCutoffHz = cutoffHz;
    filter.setResonance (resonance);
    filter.setCutoffFrequency ((float) std::min ((double) cutoffHz, maxCutoffRatio * sampleRate));
}

void CutFilter::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            data[i] = filter.processSample (ch, data[i]);
    }
}
} // namespace quarrick::reference
