/*
 * Wraps the effect chain with control handling, input clean-up, metering and a sleep state. For
 * each block, process refreshes tempo and controls, zeroes non-finite samples, measures the peak
 * and either returns silence while asleep or runs processChain. Counters of silent input and quiet
 * output carry over between blocks and, together with what the delay lines still hold, decide when
 * fallAsleep clears everything. prepare must run first; until then blocks pass through untouched.
 */
#include "SpaceEngine.h"

namespace quarrick::reference
{
namespace
{
    constexpr float reverbChangeThreshold = 1.0e-6f;

    // Needs finite samples: std::max keeps the old peak when compared with NaN, so a block of NaNs
    // would read as silent. That is why process calls zeroNonFinite first.
    float peakOf (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
    {
        float peak = 0.0f;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const auto* data = buffer.getReadPointer (ch);
            for (int i = 0; i < numSamples; ++i)
                peak = std::max (peak, std::abs (data[i]));
        }
        return peak;
    }

    // A NaN or Inf from the host would poison every filter, delay and envelope state for good.
    void zeroNonFinite (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* data = buffer.getWritePointer (ch);
            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (data[i]))
                    data[i] = 0.0f;
        }
    }
} // namespace

SpaceEngine::SpaceEngine (const EngineParameters& parameters) : params (parameters)
{
    preparedBlockSize = 512;
}

void SpaceEngine::prepare (double sampleRate, int maxBlockSize)
{
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    currentSampleRate.store (rate, std::memory_order_relaxed);
    preparedBlockSize = std::max (1, maxBlockSize);

    // Comes before snapControls, because the delay target is computed from the tape delay's
    // maximum length.
    tapeDelay.prepare (rate, preparedBlockSize);

    for (auto* buffer : { &wetBuffer, &drivenBuffer, &delayBuffer })
    {
        buffer->setSize (2, preparedBlockSize, false, false, true);
        buffer->clear();
    }

    preDelay.prepare (rate, preparedBlockSize);
    drive.prepare (rate, preparedBlockSize);
    lowCutFilter.prepare (rate, preparedBlockSize);
    highCutFilter.prepare (rate, preparedBlockSize);
    output.prepare (rate, preparedBlockSize);
    duckingReductionDb.store (0.0f, std::memory_order_relaxed);

    reverb.prepare (rate);
    // Remembering the applied values keeps updateParameters from setting the reverb again until a
    // control really moves.
    lastSize = read (params.size);
    lastDamp = read (params.damp);
    reverb.setSizeAndDamping (lastSize, lastDamp);

    snapControls();

    silentSamples = 0;
    quietOutputSamples = 0;
    sleeping.store (false, std::memory_order_relaxed);

    inputAnalysis.clear();
    outputAnalysis.clear();

    updateParameters();
    updateTempo (0.0);
}

// Makes the smoothed controls jump to their present values, so that playback after prepare does
// not begin with ramps from old settings.
void SpaceEngine::snapControls() noexcept
{
    drive.snapDrive (read (params.drive));
    tapeDelay.snapTargets (tapeTargets());
    preDelay.snapDelayMs (read (params.preDelay));
    output.snapTargets (outputTargets());
    output.snapDucking (read (params.ducking));
}

void SpaceEngine::releaseResources() noexcept
{
    resetAudioState();
}

// Leaves the sleep flag, the counters and the analysis buffers alone; fallAsleep and prepare deal
// with those themselves.
void SpaceEngine::resetAudioState() noexcept
{
    tapeDelay.reset();
    preDelay.reset();
    drive.reset();
    lowCutFilter.reset();
    highCutFilter.reset();
    reverb.reset();
    output.reset();
    duckingReductionDb.store (0.0f, std::memory_order_relaxed);
    wetBuffer.clear();
    drivenBuffer.clear();
    delayBuffer.clear();
}

float SpaceEngine::computeDelaySamples() const noexcept
{
    return TapeDelay::computeDelaySamples (read (params.delaySync), currentBpm, getSampleRate(),
                                           tapeDelay.getMaxDelaySamples());
}

TapeDelay::Targets SpaceEngine::tapeTargets() const noexcept
{
    TapeDelay::Targets t;
    t.delaySamples = computeDelaySamples();
    // The cap keeps the feedback gain below 1, even if the parameter goes higher.
    t.feedback = juce::jlimit (0.0f, 0.9f, read (params.delayFeedback));
    t.mix = read (params.delayMix);
    t.pingPong = read (params.pingPong) > 0.5f ? 1.0f : 0.0f;
    return t;
}

OutputStage::Targets SpaceEngine::outputTargets() const noexcept
{
    const bool parallel = read (params.routing) > 0.5f;
    OutputStage::Targets t;
    t.wet = read (params.wet);
    t.width = read (params.width);
    t.parallelDelayGain = parallel ? 0.75f : 1.0f;
    t.serialAmount = parallel ? 0.0f : 1.0f;
    t.dryGain = read (params.killDry) > 0.5f ? 0.0f : 1.0f;
    return t;
}

void SpaceEngine::updateTempo (double hostBpm) noexcept
{
    // Zero, negative and NaN tempos all fail this comparison and select the default, so a host
    // that reports no tempo can pass 0.
    currentBpm = hostBpm > 1.0 ? hostBpm : defaultBpm;
}

void SpaceEngine::updateParameters() noexcept
{
    if (reverb.isPrepared())
    {
        const auto size = read (params.size);
        const auto damp = read (params.damp);

        // Compares with the values last applied, not last read, so a slow drift in tiny steps
        // still adds up and gets through.
        if (std::abs (size - lastSize) > reverbChangeThreshold || std::abs (damp - lastDamp) > reverbChangeThreshold)
        {
            reverb.setSizeAndDamping (size, damp);
            lastSize = size;
            lastDamp = damp;
        }
    }

    lowCutFilter.setCutoffHz (juce::jlimit (20.0f, 1000.0f, read (params.lowcut)));
    highCutFilter.setCutoffHz (juce::jlimit (1000.0f, 20000.0f, read (params.highcut)));

    drive.setDrive (read (params.drive));
    tapeDelay.setTargets (tapeTargets());
    preDelay.setDelayMs (read (params.preDelay));
    output.setTargets (outputTargets());
}

void SpaceEngine::process (juce::AudioBuffer<float>& buffer, double hostBpm) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    // Unprepared (no scratch space yet) or longer than prepared: the block passes untouched. An empty
    // block before preparation must not run unprepared stages or count towards sleep.
    const int numSamples = buffer.getNumSamples();
    if (wetBuffer.getNumSamples() == 0 || numSamples > wetBuffer.getNumSamples())
        return;

    // Only the first two channels go through the chain. Further channels are still checked for
    // non-finite samples, count towards the input peak and are cleared during sleep.
    const int numChannels = std::min (2, buffer.getNumChannels());

    // The tempo goes first because updateParameters derives the delay time from currentBpm.
    updateTempo (hostBpm);
    updateParameters();

    zeroNonFinite (buffer, numSamples);

    // Judged for the whole block: a single sample at or above the threshold restarts the silence
    // count. It also ends sleep before the check below, so the block that wakes the engine is
    // itself processed.
    const bool silent = peakOf (buffer, numSamples) < silenceThreshold;
    if (silent)
        silentSamples += numSamples;
    else
    {
        silentSamples = 0;
        sleeping.store (false, std::memory_order_relaxed);
    }

    // Must come before processChain, which replaces the input in this buffer with the output.
    inputAnalysis.push (buffer, numSamples);

    if (isSleeping())
    {
        buffer.clear (0, numSamples);
        outputAnalysis.push (buffer, numSamples);
        return;
    }

    if (numChannels > 0)
        processChain (buffer, numChannels, numSamples);

    outputAnalysis.push (buffer, numSamples);

    // Asleep only after two seconds of silent input, 300 ms of output below the threshold, and with
    // nothing audible left in either delay line for it to play.
    for (int i = 0; i < numSamples; ++i)
    {
        bool loud = ! silent;
        for (int ch = 0; ch < numChannels; ++ch)
            loud = loud || std::abs (buffer.getSample (ch, i)) >= sleepOutputThreshold;
        // Counts the quiet samples since the last loud one. If the last loud sample of a
        // 512-sample block is at index 99, the count ends at 412. Any block with non-silent input
        // leaves it at 0.
        quietOutputSamples = loud ? 0 : quietOutputSamples + 1;
    }
    // At 48 kHz the waits come to 96000 silent input samples and 14400 quiet output samples. The
    // level passed to preDelay.holdsAudible must equal the one it tracks, which it asserts.
    const auto rate = getSampleRate();
    if (silent && (double) silentSamples >= std::ceil (secondsToSleep * rate)
        && (double) quietOutputSamples >= std::ceil (quietOutputSecondsToSleep * rate)
        && ! tapeDelay.holdsAudible (sleepOutputThreshold) && ! preDelay.holdsAudible (sleepOutputThreshold))
        fallAsleep (buffer, numSamples);
}

// Clears the stages so that waking starts without remnants of the old tail. This block is silenced
// too, since it may still hold output just below the threshold, and the next silent block takes
// the early return in process.
void SpaceEngine::fallAsleep (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    sleeping.store (true, std::memory_order_relaxed);
    resetAudioState();
    inputAnalysis.clear();
    outputAnalysis.clear();
    silentSamples = 0;
    quietOutputSamples = 0;
    buffer.clear (0, numSamples);
}

void SpaceEngine::processChain (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        wetBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    lowCutFilter.process (wetBuffer, numChannels, numSamples);
    drive.process (wetBuffer, numChannels, numSamples);

    // The driven signal is saved before wetBuffer becomes the reverb feed, because both the tape
    // delay and assembleWet read it.
    for (int ch = 0; ch < numChannels; ++ch)
        drivenBuffer.copyFrom (ch, 0, wetBuffer, ch, 0, numSamples);

    tapeDelay.process (drivenBuffer, delayBuffer, numChannels, numSamples, *params.width);
    output.feedSerial (wetBuffer, drivenBuffer, delayBuffer, numChannels, numSamples);
    preDelay.process (wetBuffer, numChannels, numSamples);

    auto* left = wetBuffer.getWritePointer (0);
    // In mono both pointers name the same channel, which the reverb accepts.
    reverb.process (left, numChannels > 1 ? wetBuffer.getWritePointer (1) : left, numSamples);

    output.assembleWet (wetBuffer, drivenBuffer, delayBuffer, numChannels, numSamples);
    output.processWidth (wetBuffer, numChannels, numSamples);
    highCutFilter.process (wetBuffer, numChannels, numSamples);

    const auto reduction = output.mixOutput (buffer, wetBuffer, numChannels, numSamples, read (params.ducking));
    // Published once per block; resetAudioState puts it back to 0, so no old reduction shows
    // during sleep.
    duckingReductionDb.store (reduction, std::memory_order_relaxed);
}
} // namespace quarrick::reference
