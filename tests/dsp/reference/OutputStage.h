#pragma once

#include <vector>
#include <juce_audio_basics/juce_audio_basics.h>
#include "dsp/primitives/OnePole.h"
#include "dsp/stages/OutputStage.h"

namespace quarrick::reference
{
/** The steps that combine signals: serial feed, wet assembly, width, and the output mix with
    ducking, kill-dry and the safety clip. */
class OutputStage
{
public:
    void prepare (double sampleRate, int maxBlockSize);
    /** Clears the side low-pass, the ducking envelope and the published reduction. */
    void reset() noexcept;

    using Targets = quarrick::OutputStage::Targets;

    void setTargets (const Targets& targets) noexcept;
    void snapTargets (const Targets& targets) noexcept;
    void snapDucking (float ducking) noexcept;

    /** wet = driven + serial amount x delay. */
    void feedSerial (juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& driven,
                     const juce::AudioBuffer<float>& delay, int numChannels, int numSamples) noexcept;
    /** wet = wet - (serial amount x delay + driven) + parallel gain x delay, with the serial amounts
        the last feedSerial took (call it with the same sample count). */
    void assembleWet (juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& driven,
                      const juce::AudioBuffer<float>& delay, int numChannels, int numSamples) noexcept;
    /** Scales the side signal above 120 Hz; stereo only. */
    void processWidth (juce::AudioBuffer<float>& wet, int numChannels, int numSamples) noexcept;
    /** host = wet level x duck x wet + dry gain x host, then the safety clip.
        ducking is the raw "ducking" value, which the depth ramps to; returns the block's reduction
        in dB (<= 0). */
    float mixOutput (juce::AudioBuffer<float>& host, const juce::AudioBuffer<float>& wet,
                     int numChannels, int numSamples, float ducking) noexcept;

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    Smoother wetSmoothed, widthSmoothed, serialAmountSmoothed, parallelDelayGainSmoothed, dryGainSmoothed, duckingSmoothed;
    OnePole sideLowpass;
    float duckEnvelope = 0.0f;
    float duckAttack = 0.0f, duckRelease = 0.0f;
    std::vector<float> serialAmounts;
};
} // namespace quarrick::reference
