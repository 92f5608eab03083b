#pragma once

#include <vector>
#include <juce_audio_basics/juce_audio_basics.h>
#include "CutFilter.h"
#include "DuckingDetector.h"
#include "dsp/primitives/OnePole.h"
#include "dsp/simd/SimdBatch.h"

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
    void snapDucking (float ducking) noexcept { ducker.snap (ducking); }
    /** The high cut's cut-off, as CutFilter::setCutoffHz takes it. */
    void setHighCutHz (float cutoffHz) noexcept { highCut.setCutoffHz (cutoffHz); }

    /** wet = driven + serial amount x delay; finish() takes the same amounts out again. */
    void feedSerial (juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& driven,
                     const juce::AudioBuffer<float>& delay, int numChannels, int numSamples) noexcept;
    /** The ducking detector on the dry input, whose gains finish() applies. */
    DuckingDetector& ducking() noexcept { return ducker; }
    /** The detector in a loop of its own, for blocks of up to the prepared size. */
    void detectDucking (const juce::AudioBuffer<float>& host, int numSamples, float ducking) noexcept { ducker.process (host, numSamples, ducking); }

    /** The output pass, in place of host, using the gains the detector found for this block (which
        must have stepped through its numSamples), with the serial amounts the last feedSerial took
        (call it with the same sample count):
        wet = wet - (serial amount x delay + driven) + parallel gain x delay;
        width scales wet's side signal above 120 Hz (stereo only); the high cut filters wet;
        host = clip (wet level x duck x wet + dry gain x host).
        Returns the block's reduction in dB (<= 0). */
    float finish (juce::AudioBuffer<float>& host, juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& driven,
                  const juce::AudioBuffer<float>& delay, int numChannels, int numSamples) noexcept;

private:
    template <bool stereo>
    void finishChannels (float* const* host, float* const* wet, const float* const* driven, const float* const* delay,
                         CutFilterLanes& highCutLanes, int numSamples) noexcept;
    template <bool stereo, typename Values>
    QUARRICK_SIMD_INLINE void finishChunk (float* const* host, float* const* wet, const float* const* driven, const float* const* delay,
                                           CutFilterLanes& lanes, OnePole& side, int start, int n, Values g, Values s, Values w, Values wetLevel,
                                           Values dg) noexcept;
    template <bool stereo, bool gliding, typename Values>
    QUARRICK_SIMD_INLINE static void widthAndHighCut (float* left, float* right, Values width, CutFilterLanes& highCut,
                                                      const CutFilterPairs& pairs, OnePole& side, int n, int restsFrom) noexcept;

    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    Smoother wetSmoothed, widthSmoothed, serialAmountSmoothed, parallelDelayGainSmoothed, dryGainSmoothed;
    OnePole sideLowpass;
    CutFilter highCut { juce::dsp::StateVariableTPTFilterType::lowpass };
    DuckingDetector ducker;
    std::vector<float> serialAmounts; // the feed's amounts, sample by sample, while they ramp
    bool serialRamp = false;
};
} // namespace quarrick
