/*
 * Checks PreDelay's sample positions with noise, impulses and a counting ramp. The tests prepare a
 * stage for their largest block, set the start delay with snapDelayMs, and process buffers in
 * place; setDelayMs is used where the move itself is under test. Since the output replaces the
 * input, tests that compare the two keep a copy.
 */
#include <gtest/gtest.h>
#include "StageTestSignals.h"
#include "dsp/stages/PreDelay.h"

using namespace quarrick;
using namespace quarrick::test;

TEST (PreDelay, ZeroMsPassesTheSignalUnchanged)
{
    PreDelay stage;
    stage.prepare (48000.0, 512);
    stage.snapDelayMs (0.0f);

    const auto input = makeNoise (2, 4096, 2);
    auto output = input;
    processInRandomBlocks (output, 512, 9, [&] (auto& block, int n) { stage.process (block, 2, n); });
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i)) << ch << " " << i;
}

TEST (PreDelay, ImpulseArrivesThePreDelayLater)
{
    struct Case
    {
        double sampleRate;
        float ms;
        int expectedSamples;
    };
    // Milliseconds times rate: 0.15 s at 44.1 kHz is 6615 samples, and 0.5 ms at 8 kHz is 4.
    const Case cases[] = {
        { 48000.0, 10.0f, 480 },
        { 44100.0, 150.0f, 6615 },
        { 96000.0, 1.0f, 96 },
        { 8000.0, 0.5f, 4 },
        { 48000.0, 400.0f, 7200 }, // clamped to 150 ms
    };

    for (const auto& c : cases)
    {
        PreDelay stage;
        // The 200 samples after the expected arrival leave room to see that nothing follows the
        // impulse.
        const int n = c.expectedSamples + 200;
        stage.prepare (c.sampleRate, n);
        stage.snapDelayMs (c.ms);

        juce::AudioBuffer<float> buffer (2, n);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, -0.5f);
        stage.process (buffer, 2, n);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* data = buffer.getReadPointer (ch);
            EXPECT_NEAR (data[c.expectedSamples], ch == 0 ? 1.0f : -0.5f, 1.0e-3f) << c.ms << " ms at " << c.sampleRate;
            EXPECT_EQ (peak (data, 0, c.expectedSamples), 0.0f) << c.ms << " ms at " << c.sampleRate;
            // The sample right after the arrival is skipped, as a delay that rounds to slightly
            // more than a whole number leaves a trace of the impulse there.
            EXPECT_LT (peak (data, c.expectedSamples + 2, n), 1.0e-6f) << c.ms << " ms at " << c.sampleRate;
        }
    }
}

TEST (PreDelay, BelowOneSampleBlendsWithThePreviousSampleOnly)
{
    // 0.1 ms at 8 kHz is 0.8 samples. The line is full of older noise, none of which may leak through.
    constexpr int n = 6000;
    PreDelay stage;
    stage.prepare (8000.0, n);
    stage.snapDelayMs (0.1f);

    const auto input = makeNoise (1, n, 4);
    auto output = input;
    stage.process (output, 1, n);

    // e is the delay in samples, 0.8, so the output is 0.2 of the current sample and 0.8 of the
    // one before. The check starts at 1 because sample 0 has none before it.
    const float e = 0.1f * 0.001f * 8000.0f;
    for (int i = 1; i < n; ++i)
        ASSERT_NEAR (output.getSample (0, i), (1.0f - e) * input.getSample (0, i) + e * input.getSample (0, i - 1), 1.0e-5f) << i;
}

// Every move arrives in 25 ms: a small one glides (the heard delay moves linearly, at most 6 %
// per sample), a large one crossfades between two heads each reading at the normal speed.
TEST (PreDelay, ArrivesInTwentyFiveMs)
{
    constexpr double rate = 48000.0;
    constexpr int rampSamples = 1200;
    struct Case
    {
        float fromMs, toMs;
        bool glides;
    };
    for (const auto c : { Case { 0.0f, 1.0f, true }, Case { 20.0f, 21.5f, true }, Case { 0.0f, 150.0f, false }, Case { 150.0f, 0.0f, false } })
    {
        // Longer than the longest delay of 7200 samples, so the line holds the ramp, not the
        // initial silence, when the move starts.
        constexpr int settle = 8000;
        const int total = settle + 2 * rampSamples;
        const auto from = (float) (c.fromMs * 0.001 * rate), to = (float) (c.toMs * 0.001 * rate);
        PreDelay stage;
        stage.prepare (rate, total);
        stage.snapDelayMs (c.fromMs);

        // A sample-count ramp as input: linear interpolation reproduces it exactly, so input minus
        // output is the delay as heard (with two heads, their weighted mean).
        juce::AudioBuffer<float> buffer (1, total);
        for (int i = 0; i < total; ++i)
            buffer.setSample (0, i, (float) i);

        // The split puts setDelayMs exactly between two process calls, so j = 0 is the first
        // sample of the move.
        juce::AudioBuffer<float> first (1, settle), second (1, total - settle);
        first.copyFrom (0, 0, buffer, 0, 0, settle);
        second.copyFrom (0, 0, buffer, 0, settle, total - settle);
        stage.process (first, 1, settle);
        stage.setDelayMs (c.toMs);
        stage.process (second, 1, total - settle);

        for (int j = 0; j < total - settle; ++j)
        {
            const float delay = (float) (settle + j) - second.getSample (0, j);
            // Held at 1 once the move is over, so the second 1200 samples check that the delay
            // stays where it arrived.
            const float x = (float) std::min (1.0, (j + 1) / (double) rampSamples);
            // A crossfade follows a smooth S-curve: a quarter of the way in it is at 0.156, so 0
            // to 150 ms reads 1125 samples. A glide is linear: 0 to 1 ms reads 12 of 48 samples
            // there.
            const float expected = from + (to - from) * (c.glides ? x : x * x * (3.0f - 2.0f * x));
            // The tolerance grows with the input value, since a float's rounding error does too.
            ASSERT_NEAR (delay, expected, 0.05f + 2.0e-6f * (float) (settle + j)) << c.fromMs << " to " << c.toMs << " ms, sample " << j << " of the ramp";
        }
    }
}
