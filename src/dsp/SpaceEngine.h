#pragma once

#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>
#include "AnalysisQueue.h"
#include "CutFilter.h"
#include "DriveStage.h"
#include "FdnReverb.h"
#include "OutputStage.h"
#include "PreDelay.h"
#include "TapeDelay.h"

namespace quarrick
{
/** Where the engine reads the fifteen plain parameter values; the owner keeps them alive. */
struct EngineParameters
{
    const std::atomic<float>* wet = nullptr;
    const std::atomic<float>* drive = nullptr;
    const std::atomic<float>* width = nullptr;
    const std::atomic<float>* delaySync = nullptr;
    const std::atomic<float>* delayFeedback = nullptr;
    const std::atomic<float>* delayMix = nullptr;
    const std::atomic<float>* lowcut = nullptr;
    const std::atomic<float>* highcut = nullptr;
    const std::atomic<float>* size = nullptr;
    const std::atomic<float>* damp = nullptr;
    const std::atomic<float>* routing = nullptr;
    const std::atomic<float>* pingPong = nullptr;
    const std::atomic<float>* preDelay = nullptr;
    const std::atomic<float>* ducking = nullptr;
    const std::atomic<float>* killDry = nullptr;
};

/** The whole audio engine: preparation, the block callback with its snapshot, the chain of stages,
    silence sleep and the values published to the editor. Runs without any plug-in wrapper. */
class SpaceEngine
{
public:
    static constexpr double defaultBpm = 120.0;
    static constexpr float silenceThreshold = 1.0e-5f;
    static constexpr float sleepOutputThreshold = 0.001f;
    static constexpr double secondsToSleep = 2.0;
    /** The output must have stayed below sleepOutputThreshold this long: a stretch of audio, not a
        block, so that where the engine sleeps does not depend on the host's block size. Long enough
        that the reverb's tail, which is not tracked otherwise, cannot grow back above it (after
        50 ms it can, by up to 3 dB). */
    static constexpr double quietOutputSecondsToSleep = 0.3;

    /** Every pointer in parameters must be set and outlive the engine. */
    explicit SpaceEngine (const EngineParameters& parameters);

    void prepare (double sampleRate, int maxBlockSize);
    /** Clears all audio history; analysis queues and the sleep state stay as they are. */
    void releaseResources() noexcept;

    /** The block callback. hostBpm is the play head's tempo, or anything <= 1 when there is none.
        bypassed: the host bypasses the effect; the output crossfades to the input over 10 ms (and
        back when it ends) while the engine keeps running on the input, so that nothing from before
        the bypass returns after it. */
    void process (juce::AudioBuffer<float>& buffer, double hostBpm, bool bypassed = false) noexcept;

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
    /** With clearLater, the reverb's lines are cleared over the sleeping blocks that follow. */
    void resetAudioState (bool clearLater = false) noexcept;
    void fallAsleep (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void trackQuietOutput (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    bool nothingAudibleLeft() const noexcept;
    void blendBypass (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    TapeDelay::Targets tapeTargets() const noexcept;
    OutputStage::Targets outputTargets() const noexcept;
    float read (const std::atomic<float>* value) const noexcept { return value->load (std::memory_order_relaxed); }

    EngineParameters params;

    std::atomic<double> currentSampleRate { 44100.0 };
    int preparedBlockSize = 0;
    double currentBpm = defaultBpm;

    juce::AudioBuffer<float> wetBuffer, drivenBuffer, delayBuffer, dryBuffer;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassSmoothed; // 1: the output is the input
    bool bypassKnown = false;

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

    // The engine sleeps once the input has been silent for samplesToSleep, the output quiet for
    // quietSamplesToSleep, and neither delay line holds anything audible that it will still play.
    std::atomic<bool> sleeping { false };
    juce::int64 silentSamples = 0, samplesToSleep = 0;
    juce::int64 quietOutputSamples = 0, quietSamplesToSleep = 0;
};
} // namespace quarrick
