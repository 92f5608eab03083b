#pragma once

#include <juce_dsp/juce_dsp.h>
#include "FastMath.h"

namespace quarrick
{
/** The state-variable filter's sums on both channels at once: lane 0 left, lane 1 right. Loops
    that fuse the filter with other per-sample steps take a copy from CutFilter::lanes() and hand
    it back with CutFilter::keep(). */
struct CutFilterLanes
{
    fastmath::Float4 g {}, feedback {}, h {}, s1 {}, s2 {};

    // The sums and order of juce::dsp::StateVariableTPTFilter::processSample.
    template <bool highpass>
    QUARRICK_VECTOR_INLINE fastmath::Float4 process (fastmath::Float4 x) noexcept
    {
        const auto yHP = h * (x - s1 * feedback - s2);
        const auto yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const auto yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        return highpass ? yHP : yLP;
    }
};

/** The low-cut (high-pass) or high-cut (low-pass) state-variable filter of the wet path. */
class CutFilter
{
public:
    explicit CutFilter (juce::dsp::StateVariableTPTFilterType type);

    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;

    /** Applies a cut-off when it differs from the last one by more than 1e-6; kept below Nyquist. */
    void setCutoffHz (float cutoffHz) noexcept;

    bool isHighpass() const noexcept { return type == juce::dsp::StateVariableTPTFilterType::highpass; }

    /** Filters the first numChannels (1 or 2) of buffer in place. */
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    /** Filters source into destination (which may be the same buffer). */
    void process (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                  int numChannels, int numSamples) noexcept;

    /** Coefficients and states for a fused loop. */
    CutFilterLanes lanes() const noexcept { return current; }
    /** Takes back the states a fused loop has advanced. */
    void keep (const CutFilterLanes& advanced) noexcept
    {
        current.s1 = advanced.s1;
        current.s2 = advanced.s2;
    }

private:
    void updateCoefficients() noexcept;
    template <bool highpass, int numChannels>
    void processChannels (const float* const* source, float* const* destination, int numSamples) noexcept;

    juce::dsp::StateVariableTPTFilterType type;
    double sampleRate = 44100.0;
    float cutoffHz = 1000.0f;
    float resonance = (float) (1.0 / juce::MathConstants<double>::sqrt2);
    CutFilterLanes current;
    float lastCutoffHz = -1.0f;
};
} // namespace quarrick
