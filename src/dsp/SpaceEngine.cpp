/*
 * Turns each host block into low-cut, driven, delayed and reverberated sound in place, and stops
 * doing so once nothing audible is left. prepare sizes the scratch buffers and must come first;
 * process then scrubs the input, takes over the parameters, keeps a dry copy if bypass needs one
 * and sends the block through processChain. The host buffer keeps the dry signal until the output
 * stage mixes into it, while the other stages work on drivenBuffer, delayBuffer and wetBuffer.
 * Counts of silent input and quiet output, carried from block to block, decide when fallAsleep
 * clears the audio state and later blocks take the short path.
 */
#include "SpaceEngine.h"

#include <cstring>
#include <limits>
#include "FastMath.h"

namespace quarrick
{
namespace
{
    constexpr float reverbChangeThreshold = 1.0e-6f;
    constexpr double bypassFadeSeconds = 0.01;

    // A NaN or Inf from the host would poison every filter, delay and envelope state for good.
    // Returns the peak of what is left. Four samples at a time, and nothing is written unless
    // something must be zeroed: a sleeping block costs little more than this scan.
    float zeroNonFiniteAndMeasurePeak (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
    {
        using fastmath::Float4;
        using fastmath::Int4;
        constexpr float largest = std::numeric_limits<float>::max();
        auto peaks = Float4 {};
        // All bits set in each lane. A comparison gives -1 or 0 per lane, so one bad sample clears
        // its lane for the rest of the scan.
        auto allFinite = Int4 {} - 1;
        float peak = 0.0f;
        bool finiteTail = true;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const auto* data = buffer.getReadPointer (ch);
            int i = 0;
            // With 10 samples this loop takes 0 to 7 and the scalar loop below takes 8 and 9.
            for (; i + 4 <= numSamples; i += 4)
            {
                Float4 x;
                // The copy loads four floats from an address that need not be aligned to 16 bytes.
                std::memcpy (&x, data + i, sizeof x);
                const auto magnitude = fastmath::abs (x);
                const auto finite = magnitude <= largest; // false for NaN
                allFinite &= finite;
                // Bad samples count as 0 here, so the returned peak already describes the buffer
                // as it is after the zeroing below.
                peaks = fastmath::max (peaks, fastmath::select (finite, magnitude, Float4 {}));
            }
            for (; i < numSamples; ++i)
            {
                const auto magnitude = std::abs (data[i]);
                const bool finite = magnitude <= largest;
                finiteTail = finiteTail && finite;
                peak = std::max (peak, finite ? magnitude : 0.0f);
            }
        }

        // Only now is a write pointer taken. The same comparison as in the scan picks what to
        // zero: it fails for NaN and for both infinities, and finite samples keep their value.
        if (! finiteTail || (allFinite[0] & allFinite[1] & allFinite[2] & allFinite[3]) == 0)
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (auto* data = buffer.getWritePointer (ch), *end = data + numSamples; data != end; ++data)
                    *data = std::abs (*data) <= largest ? *data : 0.0f;

        return std::max ({ peak, peaks[0], peaks[1], peaks[2], peaks[3] });
    }
} // namespace

SpaceEngine::SpaceEngine (const EngineParameters& parameters) : params (parameters)
{
    // A reported size only. The scratch buffers are still empty, and process tests those, so
    // blocks before prepare pass through.
    preparedBlockSize = 512;
}

void SpaceEngine::prepare (double sampleRate, int maxBlockSize)
{
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    currentSampleRate.store (rate, std::memory_order_relaxed);
    preparedBlockSize = std::max (1, maxBlockSize);

    // The tape delay comes before snapControls, because computing its delay time asks it for the
    // longest delay it can hold.
    tapeDelay.prepare (rate, preparedBlockSize);

    for (auto* buffer : { &wetBuffer, &drivenBuffer, &delayBuffer, &dryBuffer })
    {
        // Reuses memory that is already large enough and does not initialise it, hence the clear
        // that follows.
        buffer->setSize (2, preparedBlockSize, false, false, true);
        buffer->clear();
    }

    tapeDelay.setAudibleLevel (sleepOutputThreshold);
    preDelay.prepare (rate, preparedBlockSize);
    preDelay.setAudibleLevel (sleepOutputThreshold);
    drive.prepare (rate, preparedBlockSize);
    lowCutFilter.prepare (rate, preparedBlockSize);
    highCutFilter.prepare (rate, preparedBlockSize);
    output.prepare (rate, preparedBlockSize);
    duckingReductionDb.store (0.0f, std::memory_order_relaxed);

    reverb.prepare (rate);
    lastSize = read (params.size);
    lastDamp = read (params.damp);
    // Storing the applied values in lastSize and lastDamp lets updateParameters skip the reverb
    // until one of them really changes.
    reverb.setSizeAndDamping (lastSize, lastDamp);

    // Puts the controls at their present values, so that the first block does not glide there from
    // older settings.
    snapControls();
    bypassSmoothed.reset (rate, bypassFadeSeconds);
    bypassKnown = false;

    sleeping.store (false, std::memory_order_relaxed);
    silentSamples = 0;
    // Rounded up to whole samples: at 48 kHz this is 96000 samples of silent input, and the quiet
    // output below needs 14400.
    samplesToSleep = (juce::int64) std::ceil (secondsToSleep * rate);
    quietOutputSamples = 0;
    quietSamplesToSleep = (juce::int64) std::ceil (quietOutputSecondsToSleep * rate);

    inputAnalysis.clear();
    outputAnalysis.clear();

    updateParameters();
    updateTempo (0.0);
}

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
    // The scratch buffers keep their size, so process still runs after this without another
    // prepare.
    resetAudioState();
}

void SpaceEngine::resetAudioState (bool clearLater) noexcept
{
    // dryBuffer is left out on purpose: process refills it in the same block before blendBypass
    // reads it.
    tapeDelay.reset();
    preDelay.reset();
    drive.reset();
    lowCutFilter.reset();
    highCutFilter.reset();
    if (clearLater)
        reverb.resetLater();
    else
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
    // Held below 1 whatever the parameter says: 0.95 becomes 0.9.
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
    // Above 0.5, routing takes the delay out of the reverb's feed and lowers its direct level to
    // 0.75. Otherwise the delay feeds the reverb in full and is heard at full level.
    t.parallelDelayGain = parallel ? 0.75f : 1.0f;
    t.serialAmount = parallel ? 0.0f : 1.0f;
    t.dryGain = read (params.killDry) > 0.5f ? 0.0f : 1.0f;
    return t;
}

void SpaceEngine::updateTempo (double hostBpm) noexcept
{
    // No tempo, 0 and NaN all fail this comparison and give 120 BPM, so the delay time is never
    // worked out from a tempo of 1 or less.
    currentBpm = hostBpm > 1.0 ? hostBpm : defaultBpm;
}

void SpaceEngine::updateParameters() noexcept
{
    if (reverb.isPrepared())
    {
        const auto size = read (params.size);
        const auto damp = read (params.damp);

        // Differences up to the threshold count as no change, which spares the reverb a new setup
        // in every block.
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

void SpaceEngine::process (juce::AudioBuffer<float>& buffer, double hostBpm, bool bypassed) noexcept
{
    // Decaying tails in the filters and feedback paths shrink into denormal numbers, which many
    // CPUs handle slowly. They are flushed to zero until process returns.
    juce::ScopedNoDenormals noDenormals;

    // Unprepared (no scratch space yet) or longer than prepared: the block passes untouched. An empty
    // block before preparation must not run unprepared stages or count towards sleep.
    const int numSamples = buffer.getNumSamples();
    if (wetBuffer.getNumSamples() == 0 || numSamples > wetBuffer.getNumSamples())
        return;

    // The scratch buffers have two channels, so the chain handles no more than that. The scan
    // below still covers every channel of the buffer, and a loud third one keeps the engine awake.
    const int numChannels = std::min (2, buffer.getNumChannels());

    updateTempo (hostBpm);

    // This must run before anything else reads the buffer: the analysis queue, the dry copy and
    // the stages all take the scrubbed samples.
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
    if (! isSleeping())
        updateParameters();

    inputAnalysis.push (buffer, numSamples);

    // The first block after preparation starts where the host's bypass stands.
    if (! bypassKnown)
        bypassSmoothed.setCurrentAndTargetValue (bypassed ? 1.0f : 0.0f);
    bypassKnown = true;
    bypassSmoothed.setTargetValue (bypassed ? 1.0f : 0.0f);
    // True while fading either way and for as long as bypass holds. The copy has to be made now,
    // since processChain overwrites the buffer with its output.
    const bool blend = bypassSmoothed.isSmoothing() || bypassSmoothed.getTargetValue() > 0.0f;
    if (blend)
        for (int ch = 0; ch < numChannels; ++ch)
            dryBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    if (isSleeping())
    {
        // The floor of 32 keeps the postponed clearing moving even when the host sends tiny or
        // empty blocks.
        reverb.clearSome (std::max (32, numSamples));
        buffer.clear (0, numSamples);
        if (blend)
            blendBypass (buffer, numChannels, numSamples);
        outputAnalysis.push (buffer, numSamples);
        return;
    }

    // processChain takes pointers to channel 0, so a buffer without channels must not reach it.
    if (numChannels > 0)
        processChain (buffer, numChannels, numSamples);

    // Only the last two seconds matter, and they were all silent: loud input resets the count. What
    // counts is the engine's own output, bypassed or not.
    if (! silent)
        quietOutputSamples = 0;
    else
        trackQuietOutput (buffer, numChannels, numSamples);

    if (blend)
        blendBypass (buffer, numChannels, numSamples);

    outputAnalysis.push (buffer, numSamples);

    // The two counts are compared first, and the delay lines are asked only when both are long
    // enough.
    if (silent && silentSamples >= samplesToSleep && nothingAudibleLeft())
        fallAsleep (buffer, numSamples);
}

void SpaceEngine::trackQuietOutput (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    // Newest first: in a sounding tail the search ends at once.
    int quietAtEnd = numSamples;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* data = buffer.getReadPointer (ch);
        // The age limit shrinks with each channel, so a later channel is searched only through the
        // samples that were quiet in the earlier ones.
        for (int age = 0; age < quietAtEnd; ++age)
        {
            if (std::abs (data[numSamples - 1 - age]) >= sleepOutputThreshold)
            {
                quietAtEnd = age;
                break;
            }
        }
    }
    // In a block of 512 whose newest loud sample has age 100, the count restarts at 100. If the
    // whole block is quiet, 512 is added to the run so far.
    quietOutputSamples = quietAtEnd < numSamples ? quietAtEnd : quietOutputSamples + numSamples;
}

bool SpaceEngine::nothingAudibleLeft() const noexcept
{
    // Quiet output alone is not enough: between two repeats the output can rest for longer than
    // 0.3 s while the next echo is still waiting in a line.
    return quietOutputSamples >= quietSamplesToSleep && ! tapeDelay.holdsAudible() && ! preDelay.holdsAudible();
}

void SpaceEngine::blendBypass (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    // Callers come here only while fading or bypassed, so a settled fade means full bypass and the
    // dry copy replaces the output exactly.
    if (! bypassSmoothed.isSmoothing())
    {
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, 0, dryBuffer, ch, 0, numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // One step per sample, shared by the channels; stepping inside the channel loop would
        // halve the fade time in stereo. With wet 0.8, dry 0.4 and b 0.25 the result is 0.7.
        const auto b = bypassSmoothed.getNextValue();
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto wet = buffer.getSample (ch, i);
            buffer.setSample (ch, i, wet + (dryBuffer.getSample (ch, i) - wet) * b);
        }
    }
}

void SpaceEngine::fallAsleep (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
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

void SpaceEngine::processChain (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    // The driven signal stays in drivenBuffer; the serial feed then fills wetBuffer.
    // The ducking detector needs only the dry input: it runs in the low cut's loop, in the slack of
    // the filter's recurrence.
    auto detector = output.detector (read (params.ducking), numSamples);
    // Points into the host buffer, which the low cut only reads: its result goes to drivenBuffer.
    const auto* dry = buffer.getReadPointer (0);
    // The choice is made once per block, so the sample loop carries no test for a ramping depth.
    // step<true> reads the ramp arrays and may run only when they are set.
    if (detector.rampRange != nullptr)
        lowCutFilter.process (buffer, drivenBuffer, numChannels, numSamples, [&] (int i) noexcept { detector.step<true> (i, dry[i]); });
    else
        lowCutFilter.process (buffer, drivenBuffer, numChannels, numSamples, [&] (int i) noexcept { detector.step (i, dry[i]); });
    // The detector is a copy that the loop has advanced. It has to be handed back before finish,
    // or the envelope would not carry over to the next block.
    output.keep (detector);
    drive.process (drivenBuffer, numChannels, numSamples);

    tapeDelay.process (drivenBuffer, delayBuffer, numChannels, numSamples, *params.width);
    output.feedSerial (wetBuffer, drivenBuffer, delayBuffer, numChannels, numSamples);
    // Only the reverb's feed is pre-delayed; drivenBuffer and delayBuffer must stay unchanged from
    // here on, because finish reads them again.
    preDelay.process (wetBuffer, numChannels, numSamples);

    auto* left = wetBuffer.getWritePointer (0);
    // In mono both arguments point to the same samples.
    reverb.process (left, numChannels > 1 ? wetBuffer.getWritePointer (1) : left, numSamples);

    const auto reduction = output.finish (buffer, wetBuffer, drivenBuffer, delayBuffer, highCutFilter, numChannels, numSamples);
    duckingReductionDb.store (reduction, std::memory_order_relaxed);
}
} // namespace quarrick
