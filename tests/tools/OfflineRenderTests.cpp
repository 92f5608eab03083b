/*
 * Checks renderOffline from both ends: a probe processor records how it was prepared and which
 * blocks it was given, while an in-memory writer keeps the samples that come out. The input has a
 * known shape, so the expected output can be worked out and compared sample by sample. The tests
 * vary block size, tail rule and channel count, and also break off a render through the progress
 * callback and through a failing input. The probe's state builds up during a render, so each
 * render gets a new probe, input and writer.
 */
#include <gtest/gtest.h>
#include "render/OfflineRender.h"

using namespace quarrick::render;

namespace
{
/** Stands in for a plug-in and records what the host side gave it: output is the input times a
    gain, delayed by one sample, and its tail ends after a fixed run of silent input. */
class ProbeProcessor final : public juce::AudioProcessor
{
public:
    // Both buses are stereo because processBlock indexes channels 0 and 1 directly. Passing 1 <<
    // 30 gives a probe that keeps reporting a tail, since no render here comes near that many
    // silent samples.
    explicit ProbeProcessor (int silentSamplesToSleep)
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          sleepAfter (silentSamplesToSleep)
    {
    }

    // One entry per processBlock call. The fallbacks -1, 0.0 and false stay in place when there is
    // no play head or no position, and none of them can match what the tests expect.
    struct Block
    {
        int numSamples;
        juce::int64 timeInSamples;
        double bpm;
        bool isPlaying;
    };

    std::vector<Block> blocks;
    double preparedRate = 0.0;
    int preparedBlockSize = 0, releases = 0;
    bool nonRealtimeWhenPrepared = false;
    static constexpr float gain = 0.5f;

    // Clears the delay and the silence count, so sound from before a prepare cannot leak into the
    // next run. The block list and the release count are kept.
    void prepareToPlay (double rate, int maxBlockSize) override
    {
        preparedRate = rate;
        preparedBlockSize = maxBlockSize;
        // Read at this moment on purpose: a host that switches to non-realtime mode only after
        // preparing would be caught.
        nonRealtimeWhenPrepared = isNonRealtime();
        silentRun = 0;
        last = { 0.0f, 0.0f };
    }

    void releaseResources() override { ++releases; }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        Block b { buffer.getNumSamples(), -1, 0.0, false };
        if (auto* head = getPlayHead())
            if (auto pos = head->getPosition())
            {
                b.timeInSamples = pos->getTimeInSamples().orFallback (-1);
                b.bpm = pos->getBpm().orFallback (0.0);
                b.isPlaying = pos->getIsPlaying();
            }
        blocks.push_back (b);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            bool silent = true;
            for (int ch = 0; ch < 2; ++ch)
            {
                // The buffer is both input and output, so the sample is read before it is
                // overwritten. Inputs 0.2, 0.4, 0.6 come out as 0, 0.1, 0.2, and 0.6 waits in last
                // for the next block; a lost, repeated or reordered block therefore shows in the
                // output.
                const auto x = buffer.getSample (ch, i);
                silent = silent && x == 0.0f;
                buffer.setSample (ch, i, last[(size_t) ch] * gain);
                last[(size_t) ch] = x;
            }
            // The run counts sample frames in which both channels are exactly zero. One non-zero
            // sample on either side starts it again, and it carries over from block to block.
            silentRun = silent ? silentRun + 1 : 0;
        }
    }

    // The answer changes while rendering: 40 s until the silent run reaches sleepAfter, then none.
    // It is therefore only meaningful when asked after a block has been processed.
    double getTailLengthSeconds() const override { return silentRun >= sleepAfter ? 0.0 : 40.0; }

    const juce::String getName() const override { return "Probe"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    int sleepAfter;
    int silentRun = 0;
    std::array<float, 2> last {};
};

/** Collects written audio in memory, as a writer would put it in a file. */
class CollectingWriter final : public juce::AudioFormatWriter
{
public:
    explicit CollectingWriter (double rate) : AudioFormatWriter (nullptr, "memory", rate, 2, 32)
    {
        // With this flag JUCE hands float samples to write() through its int pointers, which is
        // what makes the cast there valid.
        usesFloatingPointData = true;
    }

    std::array<std::vector<float>, 2> channels;

    bool write (const int** samples, int numSamples) override
    {
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto* data = reinterpret_cast<const float*> (samples[ch]);
            channels[ch].insert (channels[ch].end(), data, data + numSamples);
        }
        return true;
    }
};

// Sample i is (i + 1) / length, so a ramp of 4 reads 0.25, 0.5, 0.75, 1: no sample is zero and the
// last one is full scale. Channel 1 is negated, which exposes swapped channels. A length of 0
// skips the loop and so never divides.
juce::AudioBuffer<float> ramp (int channels, int length)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, (float) (i + 1) / (float) length * (ch == 0 ? 1.0f : -1.0f));
    return b;
}
} // namespace

TEST (OfflineRender, RunsTheProcessorLikeAHostAcrossPartialBlocksAndTheTail)
{
    struct Case
    {
        int inputLength, blockSize;
        double tailSeconds;
    };
    // At 64 the 1000 input samples fill 15 blocks and leave 40 over. Block size 1 sends the
    // probe's delay across a block boundary at every sample, 4096 holds input and tail in one
    // block, and the last case has a tail but no input.
    const Case cases[] = { { 1000, 64, 0.0 }, { 1000, 64, 0.01 }, { 1000, 1, 0.001 }, { 1000, 1000, 0.0 }, { 1000, 4096, 0.02 }, { 0, 64, 0.005 } };
    constexpr double rate = 10000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "length " << c.inputLength << ", block " << c.blockSize << ", tail " << c.tailSeconds);
        ProbeProcessor probe (1 << 30);
        BufferInput input (ramp (2, c.inputLength), rate);
        CollectingWriter writer (rate);
        RenderSettings settings;
        settings.blockSize = c.blockSize;
        settings.bpm = 93.0;
        settings.autoTail = false;
        settings.tailSeconds = c.tailSeconds;

        juce::int64 lastProgress = 0;
        const auto result = renderOffline (probe, input, writer, settings, [&] (juce::int64 done) {
            // Progress must grow strictly, and the first report must already be above 0. Returning
            // true lets the render go on.
            EXPECT_GT (done, lastProgress);
            lastProgress = done;
            return true;
        });
        ASSERT_TRUE (result.ok()) << result.error;

        // A tail is rounded up to whole samples: 0.01 s at 10000 Hz adds 100, giving 1100 in the
        // second case.
        const auto expectedLength = c.inputLength + (juce::int64) std::ceil (c.tailSeconds * rate);
        EXPECT_EQ (result.stats.outputSamples, expectedLength);
        EXPECT_EQ (result.stats.inputSamples, c.inputLength);
        EXPECT_EQ (lastProgress, expectedLength);
        ASSERT_EQ ((juce::int64) writer.channels[0].size(), expectedLength);

        EXPECT_EQ (probe.preparedRate, rate);
        EXPECT_EQ (probe.preparedBlockSize, c.blockSize);
        EXPECT_TRUE (probe.nonRealtimeWhenPrepared);
        EXPECT_EQ (probe.releases, 1);
        EXPECT_EQ (probe.getPlayHead(), nullptr) << "the play head does not outlive the render";

        juce::int64 position = 0;
        for (const auto& b : probe.blocks)
        {
            // Each block has to start where the one before it ended, so a gap or an overlap in the
            // timeline fails here.
            EXPECT_EQ (b.timeInSamples, position);
            EXPECT_EQ (b.bpm, 93.0);
            EXPECT_TRUE (b.isPlaying);
            EXPECT_LE (b.numSamples, c.blockSize);
            position += b.numSamples;
        }
        EXPECT_EQ (position, expectedLength);

        // Output is the input one sample late at half gain: every sample arrived once, in order.
        for (int i = 0; i < (int) expectedLength; ++i)
        {
            // Output i is input i - 1, whose ramp value is i / length, at half gain. Output 0 is
            // the empty delay, and everything after index inputLength is tail silence. The
            // arithmetic runs in the same order as in ramp and the probe, which allows an exact
            // comparison.
            const float expected = i >= 1 && i <= c.inputLength ? (float) i / (float) c.inputLength * ProbeProcessor::gain : 0.0f;
            ASSERT_EQ (writer.channels[0][(size_t) i], expected) << i;
            ASSERT_EQ (writer.channels[1][(size_t) i], -expected) << i;
        }

        EXPECT_FLOAT_EQ (result.stats.inputPeak, c.inputLength > 0 ? 1.0f : 0.0f);
        // The full-scale last input sample leaves the probe only if at least one tail sample
        // follows. With a tail the peak is 0.5; without one it is that of the sample before, 0.5 *
        // 999 / 1000 = 0.4995.
        EXPECT_FLOAT_EQ (result.stats.outputPeak, c.inputLength > 0 && expectedLength > c.inputLength ? 0.5f
                                                  : c.inputLength > 0                                 ? 0.5f * (float) (c.inputLength - 1) / (float) c.inputLength
                                                                                                      : 0.0f);
    }
}

TEST (OfflineRender, MonoInputFeedsBothChannels)
{
    ProbeProcessor probe (1 << 30);
    BufferInput input (ramp (1, 300), 8000.0);
    CollectingWriter writer (8000.0);
    RenderSettings settings;
    settings.blockSize = 128;
    settings.autoTail = false;

    ASSERT_TRUE (renderOffline (probe, input, writer, settings).ok());
    ASSERT_EQ (writer.channels[0].size(), 300u);
    EXPECT_EQ (writer.channels[0], writer.channels[1]);
    // Equal channels could also both be silent, so this makes sure that the second one carries
    // sound.
    EXPECT_GT (writer.channels[1][299], 0.0f);
}

TEST (OfflineRender, AutomaticTailEndsWhenTheProcessorReportsNoneOrAtTheLimit)
{
    constexpr double rate = 1000.0;
    struct Case
    {
        int sleepAfterSamples;
        // Silence starts at sample 400. A sleep after 50 or 100 samples is reached by 450 or 500,
        // and the first block end past the input is 8 * 64 = 512. A sleep after 700 is reached at
        // 1100, so the block ending at 18 * 64 = 1152 is the last. The probe that never sleeps
        // runs to 500 + 2000 = 2500.
        juce::int64 expectedLength;
    };
    // Input of 500 samples (its last 100 silent), blocks of 64: the render stops after the first
    // block past the input at whose end the probe reports no tail, or at input + 2 s.
    const Case cases[] = { { 50, 512 }, { 100, 512 }, { 700, 1152 }, { 1 << 30, 2500 } };

    for (const auto& c : cases)
    {
        auto audio = ramp (2, 500);
        audio.clear (400, 100);
        ProbeProcessor probe (c.sleepAfterSamples);
        BufferInput input (std::move (audio), rate);
        CollectingWriter writer (rate);
        RenderSettings settings;
        settings.blockSize = 64;
        settings.autoTail = true;
        settings.maxAutoTailSeconds = 2.0;

        const auto result = renderOffline (probe, input, writer, settings);
        ASSERT_TRUE (result.ok());
        EXPECT_EQ (result.stats.outputSamples, c.expectedLength) << "sleep after " << c.sleepAfterSamples;
        EXPECT_EQ (result.stats.tailCutAtLimit, c.expectedLength == 2500) << "sleep after " << c.sleepAfterSamples;
        EXPECT_EQ ((juce::int64) writer.channels[0].size(), c.expectedLength);
    }
}

TEST (OfflineRender, StopsWhenProgressSaysSo)
{
    ProbeProcessor probe (1 << 30);
    BufferInput input (ramp (2, 10000), 1000.0);
    CollectingWriter writer (1000.0);
    RenderSettings settings;
    settings.blockSize = 100;
    // Reports arrive at 100, 200 and 300, and the third returns false. The block just written
    // still counts, hence 300 output samples, and the processor must be released on this path too.
    const auto result = renderOffline (probe, input, writer, settings, [] (juce::int64 done) { return done < 300; });
    EXPECT_EQ (result.error, "interrupted");
    EXPECT_EQ (result.stats.outputSamples, 300);
    EXPECT_EQ (probe.releases, 1);
}

TEST (OfflineRender, ReportsAReadFailure)
{
    class FailingInput final : public RenderInput
    {
    public:
        double getSampleRate() const override { return 44100.0; }
        int getNumChannels() const override { return 2; }
        juce::int64 getLengthSamples() const override { return 44100; }
        // Reads succeed without touching the buffer until a block starts at 1024 or later. 1024 /
        // 44100 is 0.023 s, which the message rounds to 0.02.
        bool read (juce::AudioBuffer<float>&, int, juce::int64 position) override { return position < 1024; }
    };

    ProbeProcessor probe (1 << 30);
    FailingInput input;
    CollectingWriter writer (44100.0);
    RenderSettings settings;
    settings.autoTail = false;
    const auto result = renderOffline (probe, input, writer, settings);
    EXPECT_FALSE (result.ok());
    EXPECT_TRUE (result.error.contains ("could not read the input at 0.02 s")) << result.error;
    EXPECT_EQ (probe.releases, 1);
}
