#pragma once

#include <vector>
#include <juce_audio_basics/juce_audio_basics.h>
#include "dsp/simd/SimdBatch.h"

namespace quarrick
{
/** The ducking detector: an envelope follower on the dry input whose gains the output pass applies.
    It needs only the host input, so it can ride along in another loop that runs before: take a
    copy with start(), step it through the block's samples in order, and hand it back with finish(). */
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

    /** The serial part, the envelope follower, sample by sample: it leaves each sample's envelope in
        envelopes, and finish() makes the gains from them in a vector pass. */
    struct Run
    {
        float envelope, attack, release;
        float* envelopes;

        /** Sample i, with dry the host's channel 0 (0 without channels). */
        QUARRICK_SIMD_INLINE void step (int i, float dry) noexcept
        {
            const auto x = std::abs (dry);
            envelope += (x - envelope) * (x > envelope ? attack : release);
            envelopes[i] = envelope;
        }
    };

    /** ducking is the raw "ducking" value, which the depth ramps to over the next numSamples. */
    Run start (float ducking, int numSamples) noexcept;
    /** Takes back a run that has stepped through numSamples and makes the block's gains. */
    void finish (const Run& advanced, int numSamples) noexcept;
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
    // The block's depth at its start; while ramping, each sample's is in duckRampRange and duckRampDepthDb.
    float range = 0.0f, depthDb = 0.0f;
    float depthFrom = 0.0f;
    bool depthKnown = false;
    bool ramping = false;
    float detectedMinDb = 0.0f;
};
} // namespace quarrick
