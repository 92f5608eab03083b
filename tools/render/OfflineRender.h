#pragma once

#include <functional>
#include <vector>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include "TempoPlayHead.h"

namespace quarrick::render
{
/** Audio to run through the processor: a file reader or a buffer in memory. */
class RenderInput
{
public:
    virtual ~RenderInput() = default;

    virtual double getSampleRate() const = 0;
    virtual int getNumChannels() const = 0;
    virtual juce::int64 getLengthSamples() const = 0;
    /** Fills the first numSamples of dest (stereo) from position; a mono source goes to both channels. */
    virtual bool read (juce::AudioBuffer<float>& dest, int numSamples, juce::int64 position) = 0;
};

class BufferInput final : public RenderInput
{
public:
    BufferInput (juce::AudioBuffer<float> audio, double sampleRateHz);

    double getSampleRate() const override { return rate; }
    int getNumChannels() const override { return buffer.getNumChannels(); }
    juce::int64 getLengthSamples() const override { return buffer.getNumSamples(); }
    bool read (juce::AudioBuffer<float>& dest, int numSamples, juce::int64 position) override;

private:
    juce::AudioBuffer<float> buffer;
    double rate;
};

class ReaderInput final : public RenderInput
{
public:
    explicit ReaderInput (std::unique_ptr<juce::AudioFormatReader> source);

    double getSampleRate() const override { return reader->sampleRate; }
    int getNumChannels() const override { return (int) reader->numChannels; }
    juce::int64 getLengthSamples() const override { return reader->lengthInSamples; }
    bool read (juce::AudioBuffer<float>& dest, int numSamples, juce::int64 position) override;

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
};

/** A change made between two blocks: before the first block that starts at or after frame. */
struct ScheduledChange
{
    juce::int64 frame = 0;
    std::function<juce::String()> apply; // returns an error message or ""
};

struct RenderSettings
{
    int blockSize = 512;
    double bpm = 120.0;
    bool autoTail = true;     // render on until the processor reports no tail, at most maxAutoTailSeconds
    double tailSeconds = 0.0; // used when not autoTail
    double maxAutoTailSeconds = 1200.0;
    std::vector<ScheduledChange> changes; // in frame order
};

struct RenderStats
{
    juce::int64 inputSamples = 0, outputSamples = 0;
    double sampleRateHz = 0.0;
    float inputPeak = 0.0f, outputPeak = 0.0f;
    double wallSeconds = 0.0;
    bool tailCutAtLimit = false; // the automatic tail still sounded at its limit
    size_t changesApplied = 0;   // the first ones of RenderSettings::changes

    double outputSeconds() const noexcept { return sampleRateHz > 0.0 ? (double) outputSamples / sampleRateHz : 0.0; }
    double realTimeFactor() const noexcept { return wallSeconds > 0.0 ? outputSeconds() / wallSeconds : 0.0; }
};

struct RenderResult
{
    RenderStats stats;
    juce::String error;

    bool ok() const noexcept { return error.isEmpty(); }
};

/** Called after every block with the number of frames rendered so far; returning false stops the render. */
using RenderProgress = std::function<bool (juce::int64 framesDone)>;

/** Runs the processor over the input as a host would (prepare, blocks with a play head, release)
    and writes stereo output to the writer. The processor's parameters are left as the caller set them. */
RenderResult renderOffline (juce::AudioProcessor& processor, RenderInput& input, juce::AudioFormatWriter& writer,
                            const RenderSettings& settings, const RenderProgress& progress = {});
} // namespace quarrick::render
