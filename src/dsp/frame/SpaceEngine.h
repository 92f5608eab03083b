#pragma once

#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>
#include "AnalysisQueue.h"
#include "ChainSettings.h"
#include "InputScrub.h"
#include "SpaceChain.h"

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

/** The frame of an audio engine around its chain of stages: preparation, the block callback with
    its snapshot of the parameters, the scrub of non-finite input, tempo, silence sleep, bypass and
    the values published to the editor. Runs without any plug-in wrapper.

    Chain: prepare (rate, maxBlockSize, audibleLevel), reset (clearLater), whileAsleep (numSamples),
    setSizeAndDamping, snap and set (ChainSettings), process (buffer, numChannels, numSamples)
    returning the ducking reduction in dB, holdsAudible(), getMaxDelaySamples(), getReverb(), and
    snapshotWhileAsleep. */
template <typename Chain>
class EngineFrame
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
    /** Outside these rates (or at one that is not finite) the stages are not prepared and blocks
        pass dry: no device offers them, and the stages' sizes would be meaningless. */
    static constexpr double minSampleRate = 1000.0, maxSampleRate = 1536000.0;
    /** The block size prepared when the caller states none. */
    static constexpr int unstatedBlockSize = 4096;

    /** Every pointer in parameters must be set and outlive the engine. */
    explicit EngineFrame (const EngineParameters& parameters) : params (parameters) {}

    void prepare (double sampleRate, int maxBlockSize);
    /** Clears all audio history; analysis queues and the sleep state stay as they are. */
    void releaseResources() noexcept { resetAudioState(); }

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

    const auto& getReverb() const noexcept { return chain.getReverb(); }

private:
    static constexpr float reverbChangeThreshold = 1.0e-6f;
    static constexpr double bypassFadeSeconds = 0.01;

    void updateTempo (double hostBpm) noexcept { currentBpm = hostBpm > 1.0 ? hostBpm : defaultBpm; }
    ChainSettings settings() const noexcept;
    /** computeDelaySamples() for settings(), worked out again only when what it depends on moves. */
    float blockDelaySamples() const noexcept;
    void updateParameters() noexcept;
    /** With clearLater, the reverb's lines are cleared over the sleeping blocks that follow. */
    void resetAudioState (bool clearLater = false) noexcept;
    void fallAsleep (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void trackQuietOutput (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    bool nothingAudibleLeft() const noexcept { return quietOutputSamples >= quietSamplesToSleep && ! chain.holdsAudible(); }
    void blendBypass (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    float read (const std::atomic<float>* value) const noexcept { return value->load (std::memory_order_relaxed); }

    EngineParameters params;

    std::atomic<double> currentSampleRate { 44100.0 };
    int preparedBlockSize = 512;
    double currentBpm = defaultBpm;

    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassSmoothed; // 1: the output is the input
    bool bypassKnown = false;

    Chain chain;

    AnalysisQueue inputAnalysis, outputAnalysis;
    std::atomic<float> duckingReductionDb { 0.0f };

    float lastSize = -1.0f, lastDamp = -1.0f;

    // The engine sleeps once the input has been silent for samplesToSleep, the output quiet for
    // quietSamplesToSleep, and neither delay line holds anything audible that it will still play.
    std::atomic<bool> sleeping { false };
    juce::int64 silentSamples = 0, samplesToSleep = 0;
    juce::int64 quietOutputSamples = 0, quietSamplesToSleep = 0;

    struct DelayCache
    {
        float samples = 0.0f, sync = 0.0f;
        double bpm = 0.0, rate = 0.0;
        int maxDelay = 0;
        bool valid = false;
    };
    mutable DelayCache delayCache;
};

/** The shipping engine. */
using SpaceEngine = EngineFrame<SpaceChain>;
extern template class EngineFrame<SpaceChain>;

// The frame's definitions, for the chains that instantiate it.
template <typename Chain>
void EngineFrame<Chain>::prepare (double sampleRate, int maxBlockSize)
{
    preparedBlockSize = maxBlockSize > 0 ? maxBlockSize : unstatedBlockSize;
    if (! (sampleRate >= minSampleRate && sampleRate <= maxSampleRate))
    {
        dryBuffer.setSize (2, 0);
        return;
    }

    const auto rate = sampleRate;
    currentSampleRate.store (rate, std::memory_order_relaxed);

    dryBuffer.setSize (2, preparedBlockSize, false, false, true);
    dryBuffer.clear();
    chain.prepare (rate, preparedBlockSize, sleepOutputThreshold);
    duckingReductionDb.store (0.0f, std::memory_order_relaxed);

    lastSize = read (params.size);
    lastDamp = read (params.damp);
    chain.setSizeAndDamping (lastSize, lastDamp);

    chain.snap (settings());
    bypassSmoothed.reset (rate, bypassFadeSeconds);
    bypassKnown = false;

    sleeping.store (false, std::memory_order_relaxed);
    silentSamples = 0;
    samplesToSleep = (juce::int64) std::ceil (secondsToSleep * rate);
    quietOutputSamples = 0;
    quietSamplesToSleep = (juce::int64) std::ceil (quietOutputSecondsToSleep * rate);

    inputAnalysis.clear();
    outputAnalysis.clear();

    updateParameters();
    updateTempo (0.0);
}

template <typename Chain>
void EngineFrame<Chain>::resetAudioState (bool clearLater) noexcept
{
    chain.reset (clearLater);
    duckingReductionDb.store (0.0f, std::memory_order_relaxed);
}

template <typename Chain>
float EngineFrame<Chain>::computeDelaySamples() const noexcept
{
    return TapeDelay::computeDelaySamples (read (params.delaySync), currentBpm, getSampleRate(), chain.getMaxDelaySamples());
}

template <typename Chain>
float EngineFrame<Chain>::blockDelaySamples() const noexcept
{
    // Asked every block from the audio thread; the tempo and the sync choice seldom move, and the
    // sum holds a division.
    auto& c = delayCache;
    const auto sync = read (params.delaySync);
    const auto rate = getSampleRate();
    const auto maxDelay = chain.getMaxDelaySamples();
    if (! c.valid || sync != c.sync || currentBpm != c.bpm || rate != c.rate || maxDelay != c.maxDelay)
        c = { TapeDelay::computeDelaySamples (sync, currentBpm, rate, maxDelay), sync, currentBpm, rate, maxDelay, true };
    return c.samples;
}

template <typename Chain>
ChainSettings EngineFrame<Chain>::settings() const noexcept
{
    ChainSettings s;
    s.lowCutHz = juce::jlimit (ChainSettings::minLowCutHz, ChainSettings::maxLowCutHz, read (params.lowcut));
    s.highCutHz = juce::jlimit (ChainSettings::minHighCutHz, ChainSettings::maxHighCutHz, read (params.highcut));
    s.drive = read (params.drive);
    s.preDelayMs = read (params.preDelay);
    s.ducking = read (params.ducking);

    s.tape.delaySamples = blockDelaySamples();
    s.tape.feedback = juce::jlimit (0.0f, ChainSettings::maxFeedback, read (params.delayFeedback));
    s.tape.mix = read (params.delayMix);
    s.tape.pingPong = read (params.pingPong) > 0.5f ? 1.0f : 0.0f;

    const bool parallel = read (params.routing) > 0.5f;
    s.output.wet = read (params.wet);
    s.output.width = read (params.width);
    s.output.parallelDelayGain = parallel ? 0.75f : 1.0f;
    s.output.serialAmount = parallel ? 0.0f : 1.0f;
    s.output.dryGain = read (params.killDry) > 0.5f ? 0.0f : 1.0f;
    return s;
}

template <typename Chain>
void EngineFrame<Chain>::updateParameters() noexcept
{
    const auto size = read (params.size);
    const auto damp = read (params.damp);
    if (std::abs (size - lastSize) > reverbChangeThreshold || std::abs (damp - lastDamp) > reverbChangeThreshold)
    {
        chain.setSizeAndDamping (size, damp);
        lastSize = size;
        lastDamp = damp;
    }

    chain.set (settings());
}

template <typename Chain>
void EngineFrame<Chain>::process (juce::AudioBuffer<float>& buffer, double hostBpm, bool bypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    // Unprepared (no scratch space yet) or longer than prepared: the block passes untouched. An empty
    // block before preparation must not run unprepared stages or count towards sleep.
    const int numSamples = buffer.getNumSamples();
    if (dryBuffer.getNumSamples() == 0 || numSamples > dryBuffer.getNumSamples())
        return;

    const int numChannels = std::min (2, buffer.getNumChannels());

    updateTempo (hostBpm);

    const bool silent = zeroNonFiniteAndMeasurePeak (buffer, numSamples) < silenceThreshold;
    if (silent)
        silentSamples += numSamples;
    else
    {
        silentSamples = 0;
        sleeping.store (false, std::memory_order_relaxed);
    }

    // Asleep, nothing reads the snapshot: the block that wakes the engine takes it, and since no
    // smoother moves while asleep, that is the state a snapshot in every block would have left.
    if (Chain::snapshotWhileAsleep || ! isSleeping())
        updateParameters();

    inputAnalysis.push (buffer, numSamples);

    // The first block after preparation starts where the host's bypass stands.
    if (! bypassKnown)
        bypassSmoothed.setCurrentAndTargetValue (bypassed ? 1.0f : 0.0f);
    bypassKnown = true;
    bypassSmoothed.setTargetValue (bypassed ? 1.0f : 0.0f);
    const bool blend = bypassSmoothed.isSmoothing() || bypassSmoothed.getTargetValue() > 0.0f;
    if (blend)
        for (int ch = 0; ch < numChannels; ++ch)
            dryBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    if (isSleeping())
    {
        chain.whileAsleep (numSamples);
        buffer.clear (0, numSamples);
        if (blend)
            blendBypass (buffer, numChannels, numSamples);
        outputAnalysis.push (buffer, numSamples);
        return;
    }

    if (numChannels > 0)
        duckingReductionDb.store (chain.process (buffer, numChannels, numSamples), std::memory_order_relaxed);

    // Only the last two seconds matter, and they were all silent: loud input resets the count. What
    // counts is the engine's own output, bypassed or not.
    if (! silent)
        quietOutputSamples = 0;
    else
        trackQuietOutput (buffer, numChannels, numSamples);

    if (blend)
        blendBypass (buffer, numChannels, numSamples);

    outputAnalysis.push (buffer, numSamples);

    if (silent && silentSamples >= samplesToSleep && nothingAudibleLeft())
        fallAsleep (buffer, numSamples);
}

template <typename Chain>
void EngineFrame<Chain>::trackQuietOutput (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    // Newest first: in a sounding tail the search ends at once.
    int quietAtEnd = numSamples;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* data = buffer.getReadPointer (ch);
        for (int age = 0; age < quietAtEnd; ++age)
        {
            if (std::abs (data[numSamples - 1 - age]) >= sleepOutputThreshold)
            {
                quietAtEnd = age;
                break;
            }
        }
    }
    quietOutputSamples = quietAtEnd < numSamples ? quietAtEnd : quietOutputSamples + numSamples;
}

template <typename Chain>
void EngineFrame<Chain>::blendBypass (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    if (! bypassSmoothed.isSmoothing())
    {
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, 0, dryBuffer, ch, 0, numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto b = bypassSmoothed.getNextValue();
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto wet = buffer.getSample (ch, i);
            buffer.setSample (ch, i, wet + (dryBuffer.getSample (ch, i) - wet) * b);
        }
    }
}

template <typename Chain>
void EngineFrame<Chain>::fallAsleep (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    sleeping.store (true, std::memory_order_relaxed);
    // The delay lines reset at no cost; the reverb's lines would take several microseconds.
    resetAudioState (true);
    inputAnalysis.clear();
    outputAnalysis.clear();
    silentSamples = 0;
    quietOutputSamples = 0;
    buffer.clear (0, numSamples);
}
} // namespace quarrick
