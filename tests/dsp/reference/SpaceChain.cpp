/*
 * Runs the effect stages one after another on a block, using three scratch buffers for the wet
 * signal, the driven signal and the delay's output. set hands the controls to the stages and snap
 * makes them jump to their values; process then works on a copy, leaving the host buffer as the
 * dry signal until mixOutput writes the result into it. prepare must run before process, as it
 * sizes the buffers.
 */
#include "SpaceChain.h"

namespace quarrick::reference
{
void SpaceChain::prepare (double sampleRate, int maxBlockSize, float level)
{
    tapeDelay.prepare (sampleRate, maxBlockSize);

    for (auto* buffer : { &wetBuffer, &drivenBuffer, &delayBuffer })
    {
        // Always two channels, so a later switch between mono and stereo needs no resizing. The
        // contents are not kept or cleared by setSize, hence the clear below.
        buffer->setSize (2, maxBlockSize, false, false, true);
        buffer->clear();
    }

    audibleLevel = level;
    preDelay.prepare (sampleRate, maxBlockSize);
    drive.prepare (sampleRate, maxBlockSize);
    lowCutFilter.prepare (sampleRate, maxBlockSize);
    highCutFilter.prepare (sampleRate, maxBlockSize);
    output.prepare (sampleRate, maxBlockSize);
    reverb.prepare (sampleRate);
}

void SpaceChain::reset (bool) noexcept
{
    tapeDelay.reset();
    preDelay.reset();
    drive.reset();
    lowCutFilter.reset();
    highCutFilter.reset();
    reverb.reset();
    output.reset();
    wetBuffer.clear();
    drivenBuffer.clear();
    delayBuffer.clear();
}

void SpaceChain::snap (const ChainSettings& settings) noexcept
{
    settings.snapStages (drive, tapeDelay, preDelay, output);
}

void SpaceChain::set (const ChainSettings& settings) noexcept
{
    settings.setStages (lowCutFilter, drive, tapeDelay, preDelay, output);
    highCutFilter.setCutoffHz (settings.highCutHz);
    // snap touches neither width, ducking nor the high cut, so set must run too before process
    // sees their values.
    width.store (settings.output.width, std::memory_order_relaxed);
    ducking = settings.ducking;
}

float SpaceChain::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        wetBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    lowCutFilter.process (wetBuffer, numChannels, numSamples);
    drive.process (wetBuffer, numChannels, numSamples);

    // Kept apart because the next stages overwrite wetBuffer, while assembleWet still needs the
    // exact driven signal to subtract.
    for (int ch = 0; ch < numChannels; ++ch)
        drivenBuffer.copyFrom (ch, 0, wetBuffer, ch, 0, numSamples);

    tapeDelay.process (drivenBuffer, delayBuffer, numChannels, numSamples, width);
    output.feedSerial (wetBuffer, drivenBuffer, delayBuffer, numChannels, numSamples);
    preDelay.process (wetBuffer, numChannels, numSamples);

    auto* left = wetBuffer.getWritePointer (0);
    reverb.process (left, numChannels > 1 ? wetBuffer.getWritePointer (1) : left, numSamples);

    output.assembleWet (wetBuffer, drivenBuffer, delayBuffer, numChannels, numSamples);
    output.processWidth (wetBuffer, numChannels, numSamples);
    highCutFilter.process (wetBuffer, numChannels, numSamples);
    return output.mixOutput (buffer, wetBuffer, numChannels, numSamples, ducking);
}
} // namespace quarrick::reference

// Pairs with the extern template declaration in the header: the frame's members for this chain are
// instantiated here, and users of the header link to them.
template class quarrick::EngineFrame<quarrick::reference::SpaceChain>;
