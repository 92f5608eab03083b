#pragma once

#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>
#include "dsp/SpaceEngine.h"
#include "CutFilter.h"
#include "DriveStage.h"
#include "FdnReverb.h"
#include "OutputStage.h"
#include "PreDelay.h"
#include "TapeDelay.h"

namespace quarrick::reference
{
using quarrick::AnalysisQueue;
using quarrick::EngineParameters;

/** The engine as first written, plainly from the design: the yardstick that the shipping engine
    must match in sound. Tests only; never on the audio path. */
class SpaceEngine
{
public:
    static constexpr double defaultBpm = 120.0;
    static constexpr float silenceThreshold = 1.0e-5f;
    static constexpr float sleepOutputThreshold = 0.001f;
    static constexpr double secondsToSleep = 2.0;
    static constexpr double quietOutputSecondsToSleep = 0.3;

    /** Every pointer in parameters must be set and outlive the engine. */
    explicit SpaceEngine (const EngineParameters& parameters);

    void prepare (double sampleRate, int maxBlockSize);
    /** Clears all audio history; analysis queues and the sleep state stay as they are. */
    void releaseResources() noexcept;

    /** The block callback. hostBpm is the play head's tempo, or anything <= 1 when there is none. */
    void process (juce::AudioBuffer<float>& buffer, double hostBpm) noexcept;

    bool isSleeping() const noexcept { return sleeping.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return currentSampleRate.load (std::memory_order_relaxed); }
    float getDuckingReductionDb() const noexcept { return duckingReductionDb.load (std::memory_order_relaxed); }
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }
    double getCurrentBpm() const noexcept { return currentBpm; }
    float computeDelaySamples() const noexcept;

    AnalysisQueue& getInputAnalysis() noexcept { return inputAnalysis; }
    AnalysisQueue& getOutputAnalysis() noexcept { return outputAnalysis; }

    const FdnReverb& getReverb() const noexcept { return reverb; }

private:
    void updateTempo (double hostBpm) noexcept;
    void updateParameters() noexcept;
    void snapControls() noexcept;
    void processChain (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    void resetAudioState() noexcept;
    void fallAsleep (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    TapeDelay::Targets tapeTargets() const noexcept;
    OutputStage::Targets outputTargets() const noexcept;
    float read (const std::atomic<float>* value) const noexcept { return value->load (std::memory_order_relaxed); }

    EngineParameters params;

    std::atomic<double> currentSampleRate { 44100.0 };
    int preparedBlockSize = 0;
    double currentBpm = defaultBpm;

    juce::AudioBuffer<float> wetBuffer, drivenBuffer, delayBuffer;

    CutFilter lowCutFilter { juce::dsp::StateVariableTPTFilterType::highpass };
    DriveStage drive;
    TapeDelay tapeDelay;
    PreDelay preDelay;
    FdnReverb reverb;
    OutputStage output;
    CutFilter highCutFilter { juce::dsp::StateVariableTPTFilterType::lowpass };

    AnalysisQueue inputAnalysis, outputAnalysis;
    std::atomic<float> duckingReductionDb { 0.0f };

    float lastSize = -1.0f, lastDamp = -1.0f;

    std::atomic<bool> sleeping { false };
    long long silentSamples = 0, quietOutputSamples = 0;
};
} // namespace quarrick::reference
