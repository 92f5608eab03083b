#pragma once

#include <juce_dsp/juce_dsp.h>

namespace quarrick
{
/** The low-cut (high-pass) or high-cut (low-pass) state-variable filter of the wet path. */
class CutFilter
{
public:
    explicit CutFilter (juce::dsp::StateVariableTPTFilterType type);

    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;

    /** Applies a cut-off when it differs from the last one by more than 1e-6; kept below Nyquist. */
    void setCutoffHz (float cutoffHz) noexcept;

    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

private:
    // The sums of juce::dsp::StateVariableTPTFilter, without its per-sample switch on the type.
    void updateCoefficients() noexcept;
    template <bool highpass, int numChannels>
    void processChannels (float* const* channels, int numSamples) noexcept;

    juce::dsp::StateVariableTPTFilterType type;
    double sampleRate = 44100.0;
    float cutoffHz = 1000.0f;
    float resonance = (float) (1.0 / juce::MathConstants<double>::sqrt2);
    float g = 0.0f, r2 = 0.0f, h = 0.0f;
    std::array<float, 2> s1 {}, s2 {};
    float lastCutoffHz = -1.0f;
};
} // namespace quarrick
