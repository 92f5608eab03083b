#pragma once

// Listening from outside: render a processor the way a host or quarrick-render runs it (prepare,
// blocks with a play head, getTailLengthSeconds after each block) and measure what comes out.
// Works on any juce::AudioProcessor: our own processor in the unit tests, a loaded VST3 in the
// host tests. Header only, so both test programs can include it.

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>
#include <juce_audio_processors/juce_audio_processors.h>
#include "../../tools/render/TempoPlayHead.h"

namespace quarrick::listening
{
/** The block sizes a host hands over, repeated cyclically; maxBlock is what it prepares. */
struct BlockSchedule
{
    std::vector<int> sizes { 512 };
    juce::String name = "512";

    static BlockSchedule fixed (int size) { return { { size }, juce::String (size) }; }

    /** Sizes from 1 to maxSize in a fixed pseudo-random order, as hosts that split blocks at
        automation points or loop ends do. */
    static BlockSchedule varying (int maxSize, int seed = 7)
    {
        BlockSchedule s;
        s.sizes.clear();
        juce::Random random (seed);
        for (int i = 0; i < 97; ++i)
            s.sizes.push_back (i % 13 == 0 ? maxSize : 1 + random.nextInt (maxSize));
        s.name = "varying up to " + juce::String (maxSize);
        return s;
    }

    int maxBlock() const { return *std::max_element (sizes.begin(), sizes.end()); }
};

struct Rendering
{
    juce::AudioBuffer<float> output; // stereo, the whole rendered length
    double sampleRate = 48000.0;
    /** Frame at the end of the first block after which the processor reported no tail (asleep), or -1. */
    juce::int64 sleptAt = -1;
    /** Frames at the ends of blocks after which it reported a tail again (woke), in order. */
    std::vector<juce::int64> wokeAt;

    double seconds (juce::int64 frame) const { return (double) frame / sampleRate; }
};

/** Called before each block with the frame it starts at: change parameters, programs, bypass there. */
using BeforeBlock = std::function<void (juce::AudioProcessor&, juce::int64 frame)>;

/** The host tempo for the block that starts at a frame. */
using TempoAt = std::function<double (juce::int64 frame)>;

/** Runs input (1 or 2 channels, zero-padded) through the processor for totalFrames frames in the
    schedule's block sizes, as a host would: prepared for the schedule's largest block, a play head
    at bpm, non-realtime like quarrick-render. The processor's parameters are as the caller set them. */
inline Rendering render (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, juce::int64 totalFrames,
                         double sampleRate, double bpm = 120.0, const BlockSchedule& schedule = {},
                         const BeforeBlock& beforeBlock = {}, const TempoAt& tempoAt = {})
{
    Rendering result;
    result.sampleRate = sampleRate;
    result.output.setSize (2, (int) totalFrames);
    result.output.clear();

    quarrick::TempoPlayHead playHead (bpm, sampleRate);
    const int maxBlock = schedule.maxBlock();
    processor.setPlayHead (&playHead);
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, maxBlock);
    processor.prepareToPlay (sampleRate, maxBlock);

    juce::AudioBuffer<float> block (2, maxBlock);
    juce::MidiBuffer midi;
    bool asleep = false;
    size_t next = 0;
    for (juce::int64 position = 0; position < totalFrames; next = (next + 1) % schedule.sizes.size())
    {
        const int n = (int) std::min<juce::int64> (schedule.sizes[next], totalFrames - position);
        const int fromInput = (int) juce::jlimit<juce::int64> (0, n, input.getNumSamples() - position);
        block.clear();
        for (int ch = 0; ch < 2 && fromInput > 0 && input.getNumChannels() > 0; ++ch)
            block.copyFrom (ch, 0, input, std::min (ch, input.getNumChannels() - 1), (int) position, fromInput);

        if (beforeBlock)
            beforeBlock (processor, position);

        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);
        playHead.setTimeInSamples (position);
        if (tempoAt)
            playHead.setBpm (tempoAt (position));
        processor.processBlock (view, midi);
        midi.clear();

        for (int ch = 0; ch < 2; ++ch)
            result.output.copyFrom (ch, (int) position, view, ch, 0, n);
        position += n;

        const bool nowAsleep = processor.getTailLengthSeconds() <= 0.0;
        if (nowAsleep && ! asleep && result.sleptAt < 0)
            result.sleptAt = position;
        if (asleep && ! nowAsleep)
            result.wokeAt.push_back (position);
        asleep = nowAsleep;
    }

    processor.releaseResources();
    processor.setPlayHead (nullptr);
    return result;
}

// ---- Signals ----------------------------------------------------------------------------------

/** A burst of a sine (1 kHz sits in the pass band of every filter in the delay loop and of every
    program's cut-offs, so each repeat keeps its level but for the feedback), centred or on one side. */
inline juce::AudioBuffer<float> toneBurst (double sampleRate, double seconds = 0.05, float level = 0.5f,
                                           float leftGain = 1.0f, float rightGain = 1.0f, double hz = 1000.0)
{
    juce::AudioBuffer<float> b (2, (int) std::round (seconds * sampleRate));
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const auto x = level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / sampleRate);
        b.setSample (0, i, leftGain * x);
        b.setSample (1, i, rightGain * x);
    }
    return b;
}

/** Full-band noise, the same on both channels unless decorrelated. */
inline juce::AudioBuffer<float> noise (double sampleRate, double seconds, float level = 1.0f, bool decorrelated = true, int seed = 3)
{
    juce::AudioBuffer<float> b (2, (int) std::round (seconds * sampleRate));
    juce::Random random (seed);
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const auto x = level * (random.nextFloat() * 2.0f - 1.0f);
        b.setSample (0, i, x);
        b.setSample (1, i, decorrelated ? level * (random.nextFloat() * 2.0f - 1.0f) : x);
    }
    return b;
}

// ---- Measures ---------------------------------------------------------------------------------

inline double toDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-12)); }

/** Largest magnitude of one channel (or of both, channel -1) over [start, end), clipped to the buffer. */
inline float peak (const juce::AudioBuffer<float>& b, juce::int64 start, juce::int64 end, int channel = -1)
{
    start = std::max<juce::int64> (0, start);
    end = std::min<juce::int64> (b.getNumSamples(), end);
    float result = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        if (channel < 0 || ch == channel)
            for (auto i = start; i < end; ++i)
                result = std::max (result, std::abs (b.getSample (ch, (int) i)));
    return result;
}

/** Root mean square of one channel over [start, end). */
inline double rms (const juce::AudioBuffer<float>& b, int channel, juce::int64 start, juce::int64 end)
{
    start = std::max<juce::int64> (0, start);
    end = std::min<juce::int64> (b.getNumSamples(), end);
    double sum = 0.0;
    for (auto i = start; i < end; ++i)
        sum += (double) b.getSample (channel, (int) i) * b.getSample (channel, (int) i);
    return end > start ? std::sqrt (sum / (double) (end - start)) : 0.0;
}

/** The last frame whose magnitude (either channel) reaches level, or -1. */
inline juce::int64 lastFrameAtOrAbove (const juce::AudioBuffer<float>& b, float level)
{
    for (auto i = (juce::int64) b.getNumSamples() - 1; i >= 0; --i)
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            if (std::abs (b.getSample (ch, (int) i)) >= level)
                return i;
    return -1;
}

/** What one echo of a burst looks like: the window [start, start + length) of the output. */
struct Repeat
{
    juce::int64 start = 0;
    float peak = 0.0f;
    double leftRms = 0.0, rightRms = 0.0;

    /** How much louder the left side is, in dB (negative: the right side is louder). */
    double leftOverRightDb() const { return toDb (leftRms) - toDb (rightRms); }
};

inline Repeat measureRepeat (const juce::AudioBuffer<float>& output, juce::int64 start, juce::int64 length)
{
    return { start, peak (output, start, start + length), rms (output, 0, start, start + length), rms (output, 1, start, start + length) };
}

/** Repeats 1, 2, ... of a burst that started at frame 0, spaced delayFrames apart, each measured over
    lengthFrames, for as long as they lie inside the output. */
inline std::vector<Repeat> measureRepeats (const juce::AudioBuffer<float>& output, double delayFrames, juce::int64 lengthFrames)
{
    std::vector<Repeat> repeats;
    for (int k = 1; (juce::int64) std::round (k * delayFrames) + lengthFrames <= output.getNumSamples(); ++k)
        repeats.push_back (measureRepeat (output, (juce::int64) std::round (k * delayFrames), lengthFrames));
    return repeats;
}
} // namespace quarrick::listening
