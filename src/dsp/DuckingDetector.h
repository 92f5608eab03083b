#pragma once

#include <vector>
#include <juce_audio_basics/juce_audio_basics.h>
#include "SimdBatch.h"

namespace quarrick
{
/** The ducking detector: an envelope follower on the dry input whose gains the output pass applies.
    It needs only the host input, so it can ride along in another loop that runs before: take a
    copy with start(), step it through the block's samples in order, and hand it back with keep(). */
class DuckingDetector
{
public:
    static constexpr float duckThreshold = 0.03f; // envelope below which nothing is ducked
    static constexpr float duckSlope = 3.2f;      // full depth from an envelope of 0.3425
    static constexpr float duckMaxDepthDb = -18.0f;

    void prepare (double sampleRate, int maxBlockSize);
    /** Clears the envelope and the published reduction. */
    void reset() noexcept;
    /** Sets the depth (the raw "ducking" value) at once, as after preparation. */
    void snap (float ducking) noexcept;

    struct Run
    {
        float envelope, attack, release, range, depthDb;
        float* gains;
        // While the depth ramps: each sample's range and depth, else nullptr.
        const float* rampRange = nullptr;
        const float* rampDepthDb = nullptr;
        float minDb = 0.0f;

        /** Sample i, with dry the host's channel 0 (0 without channels); ramping: rampRange is set. */
        template <bool ramping = false>
        QUARRICK_SIMD_INLINE void step (int i, float dry) noexcept
        {
            if constexpr (ramping)
            {
                range = rampRange[i];
                depthDb = rampDepthDb[i];
            }

            const auto x = std::abs (dry);
            envelope += (x - envelope) * (x > envelope ? attack : release);
            // std::clamp's result in min and max, which compile without branches.
            const auto u = std::min (std::max ((envelope - duckThreshold) * duckSlope, 0.0f), 1.0f);
            gains[i] = 1.0f + u * range;
            // u x depth is -0 or 0 without ducking, so taking the minimum every sample changes nothing then.
            minDb = std::min (minDb, u * depthDb);
        }

        void setDepth (float ducking) noexcept
        {
            depthDb = duckMaxDepthDb * ducking;
            range = std::pow (10.0f, depthDb / 20.0f) - 1.0f;
        }
    };

    /** ducking is the raw "ducking" value, which the depth ramps to over the next numSamples. */
    Run start (float ducking, int numSamples) noexcept;
    void keep (const Run& advanced) noexcept;
    /** The detector in a loop of its own, for blocks of up to the prepared size. */
    void process (const juce::AudioBuffer<float>& host, int numSamples, float ducking) noexcept;

    /** The gains of the last block stepped through, one per sample. */
    const float* gains() const noexcept { return duckGains.data(); }
    int capacity() const noexcept { return (int) duckGains.size(); }
    /** The last block's deepest reduction in dB (<= 0). */
    float reductionDb() const noexcept { return detectedMinDb; }

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> duckingSmoothed; // "ducking" clamped to 0 ... 1
    float duckEnvelope = 0.0f;
    float duckAttack = 0.0f, duckRelease = 0.0f;
    std::vector<float> duckGains, duckRampRange, duckRampDepthDb;
    float detectedMinDb = 0.0f;
};
} // namespace quarrick
