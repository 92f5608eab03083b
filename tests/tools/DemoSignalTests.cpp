/*
 * Checks that the generated demo signal has the same length in seconds, peak and musical events at
 * several sample rates, and that two calls give identical samples.
 */
#include <gtest/gtest.h>
#include "render/DemoSignal.h"

using quarrick::render::makeDemoSignal;

namespace
{
// Takes the peak over all channels. The end is held to the buffer's length but the start is not,
// so fromSeconds must lie within the signal.
float peakBetween (const juce::AudioBuffer<float>& b, double rate, double fromSeconds, double toSeconds)
{
    const auto from = (int) (fromSeconds * rate), to = std::min (b.getNumSamples(), (int) (toSeconds * rate));
    return b.getMagnitude (from, to - from);
}
} // namespace

TEST (DemoSignal, IsTheSameMusicAtEveryRate)
{
    for (const double rate : { 22050.0, 48000.0, 96000.0 })
    {
        const auto demo = makeDemoSignal (rate);
        // ASSERT, because the loops below read channels 0 and 1 up to the length checked next.
        ASSERT_EQ (demo.getNumChannels(), 2);
        ASSERT_EQ (demo.getNumSamples(), (int) std::lround (quarrick::render::demoLengthSeconds * rate));

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < demo.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (demo.getSample (ch, i)));

        EXPECT_NEAR (demo.getMagnitude (0, demo.getNumSamples()), 0.5f, 1.0e-4f) << rate;
        EXPECT_GT (peakBetween (demo, rate, 0.0, 0.05), 0.1f) << "a kick and a pluck at the start";
        EXPECT_GT (peakBetween (demo, rate, 1.0, 1.05), 0.1f) << "the snare";
        EXPECT_GT (peakBetween (demo, rate, 3.5, 4.5), 0.05f) << "the held chord";
        EXPECT_EQ (peakBetween (demo, rate, 5.75, 6.0), 0.0f) << "silence at the end lets the tail be heard";

        // Adds up the left-right difference; two equal channels would give exactly 0.
        float sideEnergy = 0.0f;
        for (int i = 0; i < demo.getNumSamples(); ++i)
            sideEnergy += std::abs (demo.getSample (0, i) - demo.getSample (1, i));
        EXPECT_GT (sideEnergy, 1.0f) << "the plucks alternate sides: the demo is stereo";
    }
}

TEST (DemoSignal, IsDeterministic)
{
    const auto a = makeDemoSignal (44100.0);
    const auto b = makeDemoSignal (44100.0);
    // Must hold first, as memcmp reads a's length from both buffers. Comparing bytes is stricter
    // than ==: it also tells 0.0 from -0.0.
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()), 0);
}
