#pragma once

#include <array>
#include <juce_dsp/juce_dsp.h>

namespace quarrick::reference
{
/** The low-cut (high-pass) or high-cut (low-pass) state-variable filter of the wet path: the sums
    of juce::dsp::StateVariableTPTFilter, with its g gliding linearly over 20 ms to a new cut-off. */
class CutFilter
{
public:
    explicit CutFilter (juce::dsp::StateVariableTPTFilterType type);

    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;

    /** Takes a cut-off that differs from the last one by more than 1e-6, kept below Nyquist: the
        first after prepare at once, later ones in a glide. */
    void setCutoffHz (float cutoffHz) noexcept;

    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

private:
    juce::dsp::StateVariableTPTFilterType type;
    double sampleRate = 44100.0;
    float lastCutoffHz = -1.0f;
    float r2 = 1.4142135f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> g;
    std::array<float, 2> s1 {}, s2 {};
};
} // namespace quarrick::reference
