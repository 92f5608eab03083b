#pragma once

#include <vector>
#include <juce_audio_basics/juce_audio_basics.h>
#include "CutFilter.h"
#include "OnePole.h"
#include "SimdBatch.h"

namespace quarrick
{
/** The steps that combine signals: the serial feed into the reverb, the ducking detector, and the
    output pass (wet assembly, width, high cut, and the mix with ducking, kill-dry and the safety
    clip). */
class OutputStage
{
public:
    void prepare (double sampleRate, int maxBlockSize);
    /** Clears the side low-pass, the high cut, the ducking envelope and the published reduction. */
    void reset() noexcept;

    struct Targets
    {
        float wet = 0.3f, width = 1.0f, serialAmount = 1.0f, parallelDelayGain = 1.0f, dryGain = 1.0f;
    };

    void setTargets (const Targets& targets) noexcept;
    void snapTargets (const Targets& targets) noexcept;
    /** Sets the ducking depth (the raw "ducking" value) at once, as after preparation. */
    void snapDucking (float ducking) noexcept;
    /** The high cut's cut-off, as CutFilter::setCutoffHz takes it. */
    void setHighCutHz (float cutoffHz) noexcept { highCut.setCutoffHz (cutoffHz); }

    /** wet = driven + serial amount x delay; finish() takes the same amounts out again. */
    void feedSerial (juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& driven,
                     const juce::AudioBuffer<float>& delay, int numChannels, int numSamples) noexcept;
    /** The ducking detector on the dry input, whose gains finish() applies. It needs only the host
        input, so it can ride along in another loop that runs before: take a copy with detector(),
        step it through the block's samples in order, and hand it back with keep(). */
    struct Detector
    {
        float envelope, attack, release, range, depthDb;
        float* gains;
        // While the depth ramps: each sample's range and depth, else nullptr.
        const float* rampRange = nullptr;
        const float* rampDepthDb = nullptr;
        float minDb = 0.0f;

        /** Sample i, with dry the host's channel 0 (0 without channels); ramping: rampRange is set. */
        template <bool ramping = false>
        QUARRICK_VECTOR_INLINE void step (int i, float dry) noexcept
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
    Detector detector (float ducking, int numSamples) noexcept;
    void keep (const Detector& advanced) noexcept;
    /** The detector in a loop of its own, for blocks of up to the prepared size. */
    void detectDucking (const juce::AudioBuffer<float>& host, int numSamples, float ducking) noexcept;

    /** The output pass, in place of host, using the gains the detector found for this block (which
        must have stepped through its numSamples), with the serial amounts the last feedSerial took
        (call it with the same sample count):
        wet = wet - (serial amount x delay + driven) + parallel gain x delay;
        width scales wet's side signal above 120 Hz (stereo only); the high cut filters wet;
        host = clip (wet level x duck x wet + dry gain x host).
        Returns the block's reduction in dB (<= 0). */
    float finish (juce::AudioBuffer<float>& host, juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& driven,
                  const juce::AudioBuffer<float>& delay, int numChannels, int numSamples) noexcept;

    static constexpr float duckThreshold = 0.03f; // envelope below which nothing is ducked
    static constexpr float duckSlope = 3.2f;      // full depth from an envelope of 0.3425
    static constexpr float duckMaxDepthDb = -18.0f;

private:
    template <bool stereo>
    void finishChannels (float* const* host, float* const* wet, const float* const* driven, const float* const* delay,
                         CutFilterLanes& highCutLanes, int numSamples) noexcept;
    template <bool stereo, bool gliding>
    QUARRICK_SIMD_INLINE static void widthAndHighCut (float* left, float* right, const float* width, CutFilterLanes& highCut, OnePole& side, int n) noexcept;

    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    Smoother wetSmoothed, widthSmoothed, serialAmountSmoothed, parallelDelayGainSmoothed, dryGainSmoothed;
    Smoother duckingSmoothed; // "ducking" clamped to 0 ... 1
    OnePole sideLowpass;
    CutFilter highCut { juce::dsp::StateVariableTPTFilterType::lowpass };
    float duckEnvelope = 0.0f;
    float duckAttack = 0.0f, duckRelease = 0.0f;
    std::vector<float> duckGains, duckRampRange, duckRampDepthDb;
    std::vector<float> serialAmounts; // the feed's amounts, sample by sample, while they ramp
    bool serialRamp = false;
    float detectedMinDb = 0.0f;
};
} // namespace quarrick
