/*
 * Runs a block through the stages in place, with three scratch buffers holding the signals between
 * them. The caller's buffer keeps the dry input until the output pass, since the ducking detector
 * and that pass both take it. Each process() call also notes which stages ended on a non-finite
 * sample, and the next call resets those before any audio runs.
 */
#include "SpaceChain.h"

namespace quarrick
{
void SpaceChain::prepare (double sampleRate, int maxBlockSize, float audibleLevel)
{
    tapeDelay.prepare (sampleRate, maxBlockSize);

    for (auto* buffer : { &wetBuffer, &drivenBuffer, &delayBuffer })
    {
        // The contents are undefined after setSize(), hence the clear. This size also limits
        // process(): numSamples must not exceed maxBlockSize.
        buffer->setSize (2, maxBlockSize, false, false, true);
        buffer->clear();
    }

    tapeDelay.setAudibleLevel (audibleLevel);
    preDelay.prepare (sampleRate, maxBlockSize);
    preDelay.setAudibleLevel (audibleLevel);
    drive.prepare (sampleRate, maxBlockSize);
    lowCutFilter.prepare (sampleRate, maxBlockSize);
    output.prepare (sampleRate, maxBlockSize);
    reverb.prepare (sampleRate);
}

void SpaceChain::reset (bool clearLater) noexcept
{
    tapeDelay.reset();
    preDelay.reset();
    drive.reset();
    lowCutFilter.reset();
    if (clearLater)
        reverb.resetLater();
    else
        reverb.reset();
    output.reset();
    wetBuffer.clear();
    drivenBuffer.clear();
    delayBuffer.clear();
}

void SpaceChain::snap (const ChainSettings& settings) noexcept
{
    // The low cut, the high cut and the tape's width get their values from set() instead.
    settings.snapStages (drive, tapeDelay, preDelay, output);
}

void SpaceChain::set (const ChainSettings& settings) noexcept
{
    settings.setStages (lowCutFilter, drive, tapeDelay, preDelay, output);
    output.setHighCutHz (settings.highCutHz);
    width.store (settings.output.width, std::memory_order_relaxed);
    ducking = settings.ducking;
}

namespace
{
    bool endsFinite (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
    {
        // A NaN caught in a recursive filter is still there at the block's end, so one sample per
        // channel is enough to find it. An empty block counts as finite.
        for (int ch = 0; ch < numChannels && numSamples > 0; ++ch)
            if (! std::isfinite (buffer.getSample (ch, numSamples - 1)))
                return false;
        return true;
    }
} // namespace

void SpaceChain::recoverStages() noexcept
{
    // The low cut and the drive share a flag because drivenBuffer is checked only after both have
    // run; the pre-delay and reverb share one likewise.
    if (nonFinite.drive)
    {
        lowCutFilter.reset();
        drive.reset();
    }
    if (nonFinite.tape)
        tapeDelay.reset();
    if (nonFinite.reverb)
    {
        preDelay.reset();
        reverb.reset();
    }
    if (nonFinite.output)
        output.reset();
    nonFinite = {};
}

float SpaceChain::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    recoverStages();

    // The driven signal stays in drivenBuffer; the serial feed then fills wetBuffer.
    // The ducking detector needs only the dry input: it runs in the drive oversampler's loop, in the
    // slack of its filters' recurrences.
    auto detector = output.ducking().start (ducking, numSamples);
    lowCutFilter.process (buffer, drivenBuffer, numChannels, numSamples);
    drive.process (drivenBuffer, numChannels, numSamples, buffer.getReadPointer (0), detector);
    output.ducking().finish (detector, numSamples);
    nonFinite.drive = ! endsFinite (drivenBuffer, numChannels, numSamples);

    tapeDelay.process (drivenBuffer, delayBuffer, numChannels, numSamples, width);
    nonFinite.tape = ! endsFinite (delayBuffer, numChannels, numSamples);
    output.feedSerial (wetBuffer, drivenBuffer, delayBuffer, numChannels, numSamples);
    preDelay.process (wetBuffer, numChannels, numSamples);

    auto* left = wetBuffer.getWritePointer (0);
    reverb.process (left, numChannels > 1 ? wetBuffer.getWritePointer (1) : left, numSamples);
    // Checked before output.finish() gets wetBuffer, so that a bad value here is put down to the
    // reverb's side.
    nonFinite.reverb = ! endsFinite (wetBuffer, numChannels, numSamples);

    const auto reductionDb = output.finish (buffer, wetBuffer, drivenBuffer, delayBuffer, numChannels, numSamples);
    // A bad reverb already explains a bad wetBuffer, so the output stage is then not blamed.
    nonFinite.output = ! nonFinite.reverb && (! endsFinite (wetBuffer, numChannels, numSamples) || ! std::isfinite (reductionDb));
    return reductionDb;
}
} // namespace quarrick
