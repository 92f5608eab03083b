#pragma once

#include <array>
#include <vector>
#include <juce_dsp/juce_dsp.h>

namespace quarrick
{
/** Twice oversampling with polyphase IIR half-band filters and integer latency, sample for sample
    what juce::dsp::Oversampling<float> (one 2x stage, filterHalfBandPolyphaseIIR, maximum quality
    off, integer latency on) computes, with the channels processed side by side. */
class HalfBandOversampler
{
public:
    explicit HalfBandOversampler (int numChannels);

    /** Allocates for blocks of up to maxBlockSize samples and resets. */
    void prepare (int maxBlockSize);
    void reset() noexcept;

    /** Up-samples the first numSamples of each channel; returns the 2 x numSamples results per
        channel, to be shaped in place before downsample(). */
    std::array<float*, 2> upsample (const float* const* input, int numSamples) noexcept;
    /** Down-samples the shaped samples into the first numSamples of each output channel. */
    void downsample (float* const* output, int numSamples) noexcept;

    /** The delay through both filters and the compensating fraction: a whole number of samples. */
    float getLatencySamples() const noexcept { return latencySamples; }

private:
    struct Path
    {
        std::vector<float> coefficients; // direct path first, then the delayed path
        int directStages = 0;
    };

    /** The fractional delay that makes the total latency a whole number of samples (Thiran all-pass). */
    struct ThiranDelay
    {
        std::array<float, 9> buffer {};
        int writePos = 0, readPos = 0;
        float state = 0.0f;
    };

    static Path designPath (float transitionWidth, float stopbandDb);

    const int numChannels;
    Path up, down;
    std::array<std::vector<float>, 2> upState, downState, oversampled;
    std::array<float, 2> downDelay {};
    std::array<ThiranDelay, 2> thiran {};
    float latencySamples = 0.0f;
    float fractionalDelay = 0.0f, thiranFraction = 0.0f, thiranAlpha = 0.0f;
    int thiranWhole = 0;
    bool prepared = false;
};
} // namespace quarrick
