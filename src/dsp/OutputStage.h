#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "CutFilter.h"
#include "OnePole.h"

namespace quarrick
{
/** The steps that combine signals: serial feed, wet assembly, width, and the output mix with
    ducking, kill-dry and the safety clip. */
class OutputStage
{
public:
    void prepare (double sampleRate, int maxBlockSize);
    /** Clears the side low-pass, the ducking envelope and the published reduction. */
    void reset() noexcept;

    struct Targets
    {
        float wet = 0.3f, width = 1.0f, serialAmount = 1.0f, parallelDelayGain = 1.0f, dryGain = 1.0f;
    };

    void setTargets (const Targets& targets) noexcept;
    void snapTargets (const Targets& targets) noexcept;

    /** wet = driven + serial amount x delay. */
    void feedSerial (juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& driven,
                     const juce::AudioBuffer<float>& delay, int numChannels, int numSamples) noexcept;
    /** wet = wet - (serial amount x delay + driven) + parallel gain x delay. */
    void assembleWet (juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& driven,
                      const juce::AudioBuffer<float>& delay, int numChannels, int numSamples) noexcept;
    /** Scales the side signal above 120 Hz; stereo only. */
    void processWidth (juce::AudioBuffer<float>& wet, int numChannels, int numSamples) noexcept;
    /** host = wet level x duck x wet + dry gain x host, then the safety clip.
        ducking is the raw "ducking" value; returns the block's reduction in dB (<= 0). */
    float mixOutput (juce::AudioBuffer<float>& host, const juce::AudioBuffer<float>& wet,
                     int numChannels, int numSamples, float ducking) noexcept;

    /** assembleWet, processWidth, the high cut (a low-pass CutFilter) on wet and mixOutput, with the
        same results, in one pass. Returns the block's reduction in dB. */
    float finish (juce::AudioBuffer<float>& host, juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& driven,
                  const juce::AudioBuffer<float>& delay, CutFilter& highCut, int numChannels, int numSamples,
                  float ducking) noexcept;

private:
    template <bool stereo>
    float finishChannels (float* const* host, float* const* wet, const float* const* driven, const float* const* delay,
                          CutFilterLanes& highCut, int numSamples, float depthDb) noexcept;

    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    Smoother wetSmoothed, widthSmoothed, serialAmountSmoothed, parallelDelayGainSmoothed, dryGainSmoothed;
    OnePole sideLowpass;
    float duckEnvelope = 0.0f;
    float duckAttack = 0.0f, duckRelease = 0.0f;
};
} // namespace quarrick
