#pragma once

#include <juce_dsp/juce_dsp.h>

namespace quarrick::reference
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
    juce::dsp::StateVariableTPTFilter<float> filter;
    juce::dsp::StateVariableTPTFilterType type;
    double sampleRate = 44100.0;
    float lastCutoffHz = -1.0f;
};
} // namespace quarrick::reference
