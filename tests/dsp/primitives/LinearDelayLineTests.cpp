/*
 * Checks LinearDelayLine against juce::dsp::DelayLine with linear interpolation, feeding both the
 * same pseudo-random stereo input and demanding equal outputs. Each round sets a delay, then reads
 * before it writes, because a written sample may take the slot of one still to be read. The line
 * under test moves on once for both channels, while JUCE's moves per channel through pop and push.
 * One test runs many trips round lines of different lengths; the other fills a line, resets it and
 * compares until the old content is gone.
 */
#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>
#include "dsp/primitives/LinearDelayLine.h"

using quarrick::LinearDelayLine;

namespace
{
using JuceLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

/** Runs both lines over many trips round a short buffer, per sample and in chunks, at delays that
    change from chunk to chunk (whole, fractional, the maximum, below one sample); every output
    must match JUCE's bit for bit. */
void compareWithJuce (int maxDelay, bool chunked)
{
    JuceLine reference;
    reference.setMaximumDelayInSamples (maxDelay);
    reference.prepare ({ 48000.0, 512, 2 });
    reference.reset();

    LinearDelayLine line;
    line.setMaximumDelay (maxDelay);

    // The fixed seed gives the same samples and block sizes on each run, so a mismatch can be
    // reproduced.
    juce::Random random (17);
    std::array<float, LinearDelayLine::maxChunk> chunk {}, input {};
    const float delays[] = { 1.0f, 2.5f, 3.0f, 7.25f, (float) maxDelay, (float) maxDelay - 0.5f, 0.5f, 40.0f, 63.9f, 64.0f, 100.0f };
    int written = 0;

    for (int round = 0; written < 20 * maxDelay; ++round)
    {
        // Delays longer than the line are clamped: with maxDelay 3, the entry 7.25 runs as 3.
        const auto delay = std::min ((float) maxDelay, delays[(size_t) round % std::size (delays)]);
        reference.setDelay (delay);
        line.setDelay (delay);

        // A chunk is read in full before any of it is written, so it may not exceed the whole
        // delay, or it would need samples from within itself. The outer max keeps n at 1 or more,
        // without which written might never grow and the loop never end.
        const int n = chunked ? std::max (1, std::min ({ LinearDelayLine::maxChunk, line.getWholeDelay(), 1 + random.nextInt (LinearDelayLine::maxChunk) }))
                              : 1 + random.nextInt (LinearDelayLine::maxChunk);
        for (auto& x : input)
            x = random.nextFloat() * 2.0f - 1.0f;

        // JUCE keeps a position per channel, ours is shared: channel by channel against sample by sample.
        std::array<std::array<float, LinearDelayLine::maxChunk>, 2> expected;
        for (size_t ch = 0; ch < 2; ++ch)
            for (int j = 0; j < n; ++j)
            {
                // The negative argument makes JUCE keep the delay given to setDelay, and true
                // moves its read position on by one.
                expected[ch][(size_t) j] = reference.popSample ((int) ch, -1.0f, true);
                // Channel 1 carries the input plus 1, so a line that mixed up its channels would
                // fail the comparison.
                reference.pushSample ((int) ch, input[(size_t) j] + (float) ch);
            }

        for (size_t ch = 0; ch < 2 && chunked; ++ch)
        {
            line.readChunk (ch, chunk.data(), n);
            // ASSERT_EQ returns from this helper alone; the calling test still goes on to its next
            // length or mode.
            for (int j = 0; j < n; ++j)
                ASSERT_EQ (chunk[(size_t) j], expected[ch][(size_t) j]) << "delay " << delay << ", sample " << written + j << ", channel " << ch;
        }

        for (int j = 0; j < n && ! chunked; ++j)
        {
            for (size_t ch = 0; ch < 2; ++ch)
            {
                ASSERT_EQ (line.read (ch), expected[ch][(size_t) j]) << "delay " << delay << ", sample " << written + j << ", channel " << ch;
                line.write (ch, input[(size_t) j] + (float) ch);
            }
            // Advancing inside the channel loop would put the two channels in different slots.
            line.advance();
        }

        if (chunked)
        {
            std::array<float, LinearDelayLine::maxChunk> second;
            for (int j = 0; j < n; ++j)
                second[(size_t) j] = input[(size_t) j] + 1.0f;
            line.writeChunk (0, input.data(), n);
            // Channel 1 takes the direct pointer when one is offered and falls back to writeChunk
            // on null, so both ways of writing are held to the same expected output.
            if (auto* direct = line.contiguousWrite (1, n))
                std::copy_n (second.data(), n, direct);
            else
                line.writeChunk (1, second.data(), n);
            line.advance (n);
        }
        written += n;
    }
}
} // namespace

TEST (LinearDelayLine, ReadsAndWritesLikeJuceAcrossTheWrap)
{
    for (const int maxDelay : { 3, 100, 257 })
    {
        compareWithJuce (maxDelay, false);
        compareWithJuce (maxDelay, true);
    }
}

// reset() clears nothing: what the line held must read as silence, per sample and in chunks, at
// every delay, until it has been written over, exactly as from JUCE's line after its reset.
TEST (LinearDelayLine, ResetReadsAsSilenceUntilWrittenOver)
{
    constexpr int maxDelay = 300;
    for (const bool chunked : { false, true })
    {
        JuceLine reference;
        reference.setMaximumDelayInSamples (maxDelay);
        reference.prepare ({ 48000.0, 512, 2 });
        LinearDelayLine line;
        line.setMaximumDelay (maxDelay);

        juce::Random random (5);
        const auto fill = [&] (int count) {
            for (int j = 0; j < count; ++j)
            {
                for (size_t ch = 0; ch < 2; ++ch)
                {
                    // Values run from 0.5 to 1.5, never near zero, so a stale sample that leaks
                    // through after the reset can't pass for silence.
                    const auto x = random.nextFloat() + 0.5f;
                    reference.pushSample ((int) ch, x);
                    line.write (ch, x);
                }
                line.advance();
            }
        };
        // That is 617 samples for a maximum delay of 300, two full trips and a bit.
        fill (2 * maxDelay + 17); // the whole line full of loud samples
        reference.reset();
        line.reset();
        // Only 617 samples were written, so a count above 1048576 has to come from reset() itself.
        EXPECT_GT (line.getWritesSinceLoud(), 1 << 20);

        const float delays[] = { 0.5f, 1.0f, 7.25f, 63.5f, 150.0f, (float) maxDelay - 0.5f, (float) maxDelay };
        // 900 samples pass, so the comparison covers the silence, the change to new input and the
        // time after it.
        for (int written = 0, round = 0; written < 3 * maxDelay; ++round)
        {
            const auto delay = delays[(size_t) round % std::size (delays)];
            reference.setDelay (delay);
            line.setDelay (delay);
            const int n = chunked ? std::max (1, std::min ({ LinearDelayLine::maxChunk, line.getWholeDelay(), 1 + random.nextInt (40) }))
                                  : 1 + random.nextInt (40);
            std::array<float, LinearDelayLine::maxChunk> input {}, chunk {};
            for (int j = 0; j < n; ++j)
                input[(size_t) j] = random.nextFloat() * 2.0f - 1.0f;

            if (chunked)
            {
                // JUCE can pop and push sample by sample here while the other line reads its chunk
                // first: n stays within the whole delay, so neither output depends on this chunk's
                // input.
                for (size_t ch = 0; ch < 2; ++ch)
                {
                    line.readChunk (ch, chunk.data(), n);
                    for (int j = 0; j < n; ++j)
                    {
                        const auto expected = reference.popSample ((int) ch, -1.0f, true);
                        reference.pushSample ((int) ch, input[(size_t) j]);
                        ASSERT_EQ (chunk[(size_t) j], expected) << "delay " << delay << ", sample " << written + j;
                    }
                }
                line.writeChunk (0, input.data(), n);
                line.writeChunk (1, input.data(), n);
                line.advance (n);
            }
            else
            {
                for (int j = 0; j < n; ++j)
                {
                    for (size_t ch = 0; ch < 2; ++ch)
                    {
                        ASSERT_EQ (line.read (ch), reference.popSample ((int) ch, -1.0f, true)) << "delay " << delay << ", sample " << written + j;
                        reference.pushSample ((int) ch, input[(size_t) j]);
                        line.write (ch, input[(size_t) j]);
                    }
                    line.advance();
                }
            }
            written += n;
        }
    }
}
