#pragma once

#include <array>
#include <vector>
#include <juce_dsp/juce_dsp.h>
#include "dsp/kernels/HalfBandFilters.h"

namespace quarrick
{
/** Twice oversampling with polyphase IIR half-band filters and integer latency, sample for sample
    what juce::dsp::Oversampling<float> (one 2x stage, filterHalfBandPolyphaseIIR, maximum quality
    off, integer latency on) computes, except that JUCE snaps states below 1e-8 to zero at the end
    of every block. The two channels and the two polyphase branches of each run
    side by side in the four lanes of one vector; the AVX2 kernel pairs the up-sampling vector with
    the down-sampling one in a single register. */
class HalfBandOversampler
{
public:
    using DcBlocker = detail::DcBlocker;

    explicit HalfBandOversampler (int numChannels);

    /** Allocates for blocks of up to maxBlockSize samples and resets. */
    void prepare (int maxBlockSize);
    void reset() noexcept;

    /** Up-samples the first numSamples of each channel, lets `shape (float* samples, int count)`
        change the up-sampled samples in place, and down-samples them back into the channels through
        the DC blocker. `shape` sees the block in runs of interleaved samples (for each input sample
        the first output of channels 0 and 1, then the second output of channels 0 and 1, see
        oversampledIndex; a mono oversampler fills the channel 1 lanes with a copy of channel 0) and
        must treat each sample on its own. The up-sampling of one run overlaps the down-sampling of
        the run before: the two filters' recursions then run side by side instead of one after the other.
        A detector, when given, steps through the same samples of dry. Returns the samples processed:
        numSamples, or the prepared size if that is smaller. */
    template <typename Shape>
    int process (float* const* channels, int numSamples, Shape&& shape, DcBlocker& dcBlocker,
                 const float* dry = nullptr, DuckingDetector::Run* detector = nullptr) noexcept
    {
        numSamples = std::min (numSamples, (int) oversampled.size());
        if (numSamples <= 0)
            return 0;

        // Unlike JUCE's, small filter states are not snapped to zero at the end of the block: that made
        // a sound's decay depend on where blocks end. The engine flushes denormals to zero instead.

        // Runs long enough to amortise their set-up, short enough that a small block overlaps too.
        const int runSamples = juce::jlimit (minRunSamples, maxRunSamples, numSamples / 4);
        int upCount = std::min (numSamples, runSamples);
        runFilters (channels, 0, 0, upCount, dcBlocker, dry, detector);
        for (int start = 0; start < numSamples;)
        {
            const int count = upCount;
            shape (reinterpret_cast<float*> (oversampled.data() + start), 4 * count);
            upCount = std::min (runSamples, numSamples - start - count);
            runFilters (channels, start, count, upCount, dcBlocker, dry, detector);
            start += count;
        }
        clearNonFiniteStates();
        return numSamples;
    }

    /** Where the up-sampled sample `index` (0 to 2 x numSamples - 1) of a channel sits among the
        samples that `shape` sees, counted from the start of the block. */
    static constexpr int oversampledIndex (int channel, int index) noexcept { return 4 * (index / 2) + 2 * (index % 2) + channel; }
    /** The start of the block's up-sampled samples. */
    const float* getOversampled() const noexcept { return reinterpret_cast<const float*> (oversampled.data()); }

    /** The delay through both filters and the compensating fraction: a whole number of samples. */
    float getLatencySamples() const noexcept { return latencySamples; }

private:
    static constexpr int minRunSamples = 8, maxRunSamples = 32;

    /** Down-samples [downStart, downStart + downCount) while up-sampling the upCount samples that follow. */
    void clearNonFiniteStates() noexcept;
    void runFilters (float* const* channels, int downStart, int downCount, int upCount, DcBlocker& dcBlocker,
                     const float* dry, DuckingDetector::Run* detector) noexcept;

    const int numChannels;
    detail::HalfBandFilters filters;
    std::vector<detail::FourLanes> oversampled;
    float latencySamples = 0.0f;
    bool wideKernels = false;
};
} // namespace quarrick
