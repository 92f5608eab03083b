/*
 * Pulls audio from an input block by block, runs it through a processor and writes stereo output,
 * then goes on into a tail that is either fixed or ends once the processor reports none left.
 * Frames pass from the input into one reused buffer, through processBlock and on to the writer,
 * while the statistics grow alongside. Errors leave the loop by break, not return, so the
 * processor is released on those paths too.
 */
#include "OfflineRender.h"
#include <cmath>

namespace quarrick::render
{
namespace
{
    // Skips NaN and infinite samples, so that one bad sample cannot turn the reported peak into
    // infinity.
    float finitePeak (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
    {
        float peak = 0.0f;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const auto* data = buffer.getReadPointer (ch);
            for (int i = 0; i < numSamples; ++i)
                if (std::isfinite (data[i]))
                    peak = std::max (peak, std::abs (data[i]));
        }
        return peak;
    }
} // namespace

BufferInput::BufferInput (juce::AudioBuffer<float> audio, double sampleRateHz)
    : buffer (std::move (audio)), rate (sampleRateHz)
{
}

bool BufferInput::read (juce::AudioBuffer<float>& dest, int numSamples, juce::int64 position)
{
    if (position < 0 || position + numSamples > buffer.getNumSamples() || buffer.getNumChannels() == 0)
        return false;

    // The channel index is held at the last one the source has: for a mono buffer, channel 1
    // becomes min (1, 0) = 0, so both sides get the same audio.
    for (int ch = 0; ch < dest.getNumChannels(); ++ch)
        dest.copyFrom (ch, 0, buffer, std::min (ch, buffer.getNumChannels() - 1), (int) position, numSamples);
    return true;
}

ReaderInput::ReaderInput (std::unique_ptr<juce::AudioFormatReader> source) : reader (std::move (source))
{
    jassert (reader != nullptr);
}

bool ReaderInput::read (juce::AudioBuffer<float>& dest, int numSamples, juce::int64 position)
{
    return reader->read (&dest, 0, numSamples, position, true, true);
}

RenderResult renderOffline (juce::AudioProcessor& processor, RenderInput& input, juce::AudioFormatWriter& writer,
                            const RenderSettings& settings, const RenderProgress& progress)
{
    RenderResult result;
    auto& stats = result.stats;
    const auto rate = input.getSampleRate();
    const int blockSize = std::max (1, settings.blockSize);
    stats.sampleRateHz = rate;
    stats.inputSamples = input.getLengthSamples();

    // An empty input leaves nothing to ring on: the automatic tail is empty too.
    const auto autoTailSeconds = stats.inputSamples > 0 ? settings.maxAutoTailSeconds : 0.0;
    const auto tailLimit = (juce::int64) std::ceil ((settings.autoTail ? autoTailSeconds : settings.tailSeconds) * rate);
    const auto lastFrame = stats.inputSamples + tailLimit;

    TempoPlayHead playHead (settings.bpm, rate);
    processor.setPlayHead (&playHead);
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    const auto startTicks = juce::Time::getHighResolutionTicks();

    for (juce::int64 position = 0; position < lastFrame;)
    {
        const auto n = (int) std::min<juce::int64> (blockSize, lastFrame - position);
        // The block that crosses the end of the input is part audio, part silence: with 1000 input
        // frames and blocks of 512, position 512 reads 488 frames and position 1024 reads none.
        // The cleared buffer supplies the rest.
        const auto fromInput = (int) juce::jlimit<juce::int64> (0, n, stats.inputSamples - position);

        audio.clear();
        if (fromInput > 0)
        {
            if (! input.read (audio, fromInput, position))
            {
                result.error = "could not read the input at " + juce::String ((double) position / rate, 2) + " s";
                break;
            }
            stats.inputPeak = std::max (stats.inputPeak, finitePeak (audio, fromInput));
        }

        // Changes wait for a block start: with blocks of 512, one at frame 600 is applied at
        // position 1024. The scan stops at the first change still in the future, hence the need
        // for frame order. A failing change breaks out before the increment, so changesApplied
        // counts only those that succeeded.
        for (; stats.changesApplied < settings.changes.size() && settings.changes[stats.changesApplied].frame <= position;
             ++stats.changesApplied)
            if (result.error = settings.changes[stats.changesApplied].apply(); result.error.isNotEmpty())
                break;
        if (result.error.isNotEmpty())
            break;

        // A view of the first n frames without a copy, so a short last block reaches the processor
        // at its true length.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, n);
        playHead.setTimeInSamples (position);
        processor.processBlock (block, midi);
        midi.clear();

        stats.outputPeak = std::max (stats.outputPeak, finitePeak (block, n));
        if (! writer.writeFromAudioSampleBuffer (block, 0, n))
        {
            result.error = "could not write the output (disk full?)";
            break;
        }

        position += n;
        stats.outputSamples = position;

        if (progress && ! progress (position))
        {
            result.error = "interrupted";
            break;
        }

        // A host ends the tail when the plug-in reports none left: our engine does so once asleep.
        if (settings.autoTail && position >= stats.inputSamples && processor.getTailLengthSeconds() <= 0.0)
            break;

        // Reached only if the tail has not just ended by itself, so a tail that falls silent in
        // the very last block is not reported as cut.
        stats.tailCutAtLimit = settings.autoTail && position >= lastFrame;
    }

    stats.wallSeconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
    processor.releaseResources();
    // playHead lives on this function's stack, so the processor must not keep the pointer after
    // the return.
    processor.setPlayHead (nullptr);
    return result;
}
} // namespace quarrick::render
