#pragma once

#include <juce_dsp/juce_dsp.h>
#include "SimdBatch.h"

namespace quarrick
{
/** The state-variable filter's sums on both channels at once: lane 0 left, lane 1 right. Loops
    that fuse the filter with other per-sample steps take a copy from CutFilter::lanes() and hand
    it back with CutFilter::keep(). */
struct CutFilterLanes
{
    using Floats = simd::Floats<simd::Baseline>;

    Floats g = Floats (0.0f), feedback = Floats (0.0f), h = Floats (0.0f), s1 = Floats (0.0f), s2 = Floats (0.0f);
    float r2 = 0.0f;

    /** While the cut-off glides: g and h for each sample of the current chunk, else nullptr. */
    const float* rampG = nullptr;
    const float* rampH = nullptr;

    // The sums and order of juce::dsp::StateVariableTPTFilter::processSample.
    template <bool highpass>
    QUARRICK_SIMD_INLINE Floats process (Floats x) noexcept
    {
        const auto yHP = h * (x - s1 * feedback - s2);
        const auto yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const auto yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        return highpass ? yHP : yLP;
    }

    /** Sample i of the chunk, with that sample's coefficients when the cut-off glides. */
    template <bool highpass, bool gliding>
    QUARRICK_SIMD_INLINE Floats processAt (int i, Floats x) noexcept
    {
        if constexpr (gliding)
        {
            g = Floats (rampG[i]);
            feedback = Floats (rampG[i] + r2);
            h = Floats (rampH[i]);
        }
        return process<highpass> (x);
    }
};

/** The low-cut (high-pass) or high-cut (low-pass) state-variable filter of the wet path. */
class CutFilter
{
public:
    explicit CutFilter (juce::dsp::StateVariableTPTFilterType type);

    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;

    /** Takes a cut-off that differs from the last one by more than 1e-6, kept below Nyquist: the
        first after prepare at once, later ones in a 20 ms linear glide of the filter's g. */
    void setCutoffHz (float cutoffHz) noexcept;

    /** Samples per chunk of the glide's coefficients. */
    static constexpr int rampChunk = 64;

    /** For a fused loop, before each chunk of up to rampChunk samples: advances the glide over the
        chunk and returns its per-sample g and h (nullptr when the cut-off is at rest), for
        CutFilterLanes::rampG and rampH. */
    struct Ramp
    {
        const float* g = nullptr;
        const float* h = nullptr;
    };
    Ramp glide (int numSamples) noexcept;

    bool isHighpass() const noexcept { return type == juce::dsp::StateVariableTPTFilterType::highpass; }

    /** Filters the first numChannels (1 or 2) of buffer in place. */
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    /** Filters source into destination (which may be the same buffer). */
    void process (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                  int numChannels, int numSamples) noexcept;

    /** process() from source into destination, calling alongside (i) at every sample i: a short
        recurrence of other work rides in the slack of the filter's own. */
    template <typename Alongside>
    void process (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                  int numChannels, int numSamples, Alongside&& alongside) noexcept
    {
        numChannels = std::min ({ numChannels, 2, source.getNumChannels(), destination.getNumChannels() });
        const auto* const* in = source.getArrayOfReadPointers();
        auto* const* out = destination.getArrayOfWritePointers();

        if (numChannels == 2)
            isHighpass() ? processChannels<true, 2> (in, out, numSamples, alongside) : processChannels<false, 2> (in, out, numSamples, alongside);
        else if (numChannels == 1)
            isHighpass() ? processChannels<true, 1> (in, out, numSamples, alongside) : processChannels<false, 1> (in, out, numSamples, alongside);
        else
            for (int i = 0; i < numSamples; ++i)
                alongside (i);
    }

    /** Coefficients and states for a fused loop; glide() then steps the coefficients chunk by chunk. */
    CutFilterLanes lanes() const noexcept { return current; }
    /** Takes back the states (and the coefficients a glide left) that a fused loop has advanced. */
    void keep (const CutFilterLanes& advanced) noexcept
    {
        current.s1 = advanced.s1;
        current.s2 = advanced.s2;
        current.g = advanced.g;
        current.feedback = advanced.feedback;
        current.h = advanced.h;
    }

private:
    void updateCoefficients() noexcept;
    void setG (float g) noexcept;
    template <bool highpass, int numChannels, typename Alongside>
    void processChannels (const float* const* source, float* const* destination, int numSamples, Alongside& alongside) noexcept
    {
        // Both channels' recurrences in the lanes of one register: the loop runs at the latency of one.
        auto lanes = current;
        for (int start = 0; start < numSamples; start += rampChunk)
        {
            const int n = std::min (rampChunk, numSamples - start);
            const auto ramp = glide (n);
            if (ramp.g != nullptr)
            {
                lanes.rampG = ramp.g;
                lanes.rampH = ramp.h;
                processChunk<highpass, numChannels, true> (lanes, source, destination, start, n, alongside);
            }
            else
                processChunk<highpass, numChannels, false> (lanes, source, destination, start, n, alongside);
        }
        keep (lanes);
    }

    template <bool highpass, int numChannels, bool gliding, typename Alongside>
    QUARRICK_SIMD_INLINE static void processChunk (CutFilterLanes& lanes, const float* const* source, float* const* destination,
                                                   int start, int n, Alongside& alongside) noexcept
    {
        const float* inLeft = source[0] + start;
        const float* inRight = source[numChannels - 1] + start;
        float* outLeft = destination[0] + start;
        float* outRight = destination[numChannels - 1] + start;

        for (int i = 0; i < n; ++i)
        {
            const auto y = lanes.processAt<highpass, gliding> (i, CutFilterLanes::Floats { inLeft[i], numChannels > 1 ? inRight[i] : 0.0f, 0.0f, 0.0f });
            outLeft[i] = y.get (0);
            if constexpr (numChannels > 1)
                outRight[i] = y.get (1);
            alongside (start + i);
        }
    }

    juce::dsp::StateVariableTPTFilterType type;
    double sampleRate = 44100.0;
    float cutoffHz = 1000.0f;
    float resonance = (float) (1.0 / juce::MathConstants<double>::sqrt2);
    CutFilterLanes current;
    float lastCutoffHz = -1.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gSmoothed;
    alignas (16) std::array<float, rampChunk> rampG {}, rampH {};
};
} // namespace quarrick
