#pragma once

#include <array>
#include <vector>
#include <juce_dsp/juce_dsp.h>
#include "FastMath.h"

namespace quarrick
{
/** Twice oversampling with polyphase IIR half-band filters and integer latency, sample for sample
    what juce::dsp::Oversampling<float> (one 2x stage, filterHalfBandPolyphaseIIR, maximum quality
    off, integer latency on) computes. The two channels and the two polyphase branches of each run
    side by side in the four lanes of one vector. */
class HalfBandOversampler
{
public:
    explicit HalfBandOversampler (int numChannels);

    /** Allocates for blocks of up to maxBlockSize samples and resets. */
    void prepare (int maxBlockSize);
    void reset() noexcept;

    /** Up-samples the first numSamples of each channel into 4 x numSamples floats, interleaved: for
        each input sample the first output of channels 0 and 1, then the second output of channels
        0 and 1 (see oversampledIndex). A mono oversampler fills the channel 1 lanes with a copy of
        channel 0. Shape them in place, each sample on its own, before downsample(). */
    float* upsample (const float* const* input, int numSamples) noexcept;
    /** Down-samples the shaped samples into the first numSamples of each output channel. */
    void downsample (float* const* output, int numSamples) noexcept;

    /** Where the up-sampled sample `index` (0 to 2 x numSamples - 1) of a channel sits in upsample's result. */
    static constexpr int oversampledIndex (int channel, int index) noexcept { return 4 * (index / 2) + 2 * (index % 2) + channel; }

    /** The delay through both filters and the compensating fraction: a whole number of samples. */
    float getLatencySamples() const noexcept { return latencySamples; }

    // JUCE's designs for a first 2x stage with maximum quality off have these many all-pass sections.
    static constexpr int upDirectStages = 3, upDelayedStages = 2;
    static constexpr int downDirectStages = 2, downDelayedStages = 2;

private:
    using Float4 = fastmath::Float4;

    const int numChannels;
    // Lanes: channel 0 and 1 of the direct branch, then of the delayed branch. The up filter's last
    // direct section has no delayed partner: its delayed lanes carry a zero coefficient and are unused.
    std::array<Float4, upDirectStages> upAlpha {}, upState {};
    std::array<Float4, downDirectStages> downAlpha {}, downState {};
    std::vector<Float4> oversampled;
    std::array<float, 2> downDelay {};

    // The fractional delay that makes the total latency whole (a Thiran all-pass): its last input and output.
    std::array<float, 2> thiranInput {}, thiranOutput {};
    float thiranAlpha = 0.0f;
    float latencySamples = 0.0f;
    bool compensating = false;
};
} // namespace quarrick
