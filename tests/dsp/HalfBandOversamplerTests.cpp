/*
 * Runs quarrick::HalfBandOversampler and JUCE's Oversampling side by side on two copies of one
 * noise signal and demands identical bits. Each block is up-sampled, compared, shaped in place and
 * down-sampled back into its copy, so filter state carries from block to block on both sides. The
 * up-sampled check is gathered in a flag; the down-sampled results are compared as whole buffers
 * at the end.
 */
#include <gtest/gtest.h>
#include <cstring>
#include "StageTestSignals.h"
#include "dsp/HalfBandOversampler.h"

// Our oversampler must compute exactly what JUCE's does with the same settings, sample for sample,
// up-sampled and down-sampled, across random block sizes, resets and both channel counts.
TEST (HalfBandOversampler, MatchesJuceSampleForSample)
{
    constexpr int maxBlock = 300;
    for (const int channels : { 1, 2 })
    {
        quarrick::HalfBandOversampler ours (channels);
        // The exponent 1 means twice the rate; the last argument asks JUCE for a whole-sample
        // latency, so the two latencies can be compared exactly.
        juce::dsp::Oversampling<float> juceOne ((size_t) channels, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, true);
        ours.prepare (maxBlock);
        juceOne.initProcessing (maxBlock);
        EXPECT_EQ (ours.getLatencySamples(), juceOne.getLatencyInSamples());

        auto signal = quarrick::test::makeNoise (channels, 20000, 9);
        auto a = signal, b = signal;
        juce::Random random (2);
        bool upsampledIdentical = true;
        for (int start = 0; start < signal.getNumSamples();)
        {
            const int n = std::min (1 + random.nextInt (maxBlock), signal.getNumSamples() - start);
            // Both are reset before the same block; short blocks can start inside this window more
            // than once.
            if (start > 10000 && start < 10000 + maxBlock)
            {
                ours.reset();
                juceOne.reset();
            }

            juce::AudioBuffer<float> viewA (a.getArrayOfWritePointers(), channels, start, n);
            juce::AudioBuffer<float> viewB (b.getArrayOfWritePointers(), channels, start, n);
            auto* up = ours.upsample (viewA.getArrayOfWritePointers(), n);
            juce::dsp::AudioBlock<float> block (viewB.getArrayOfWritePointers(), (size_t) channels, (size_t) n);
            auto juceUp = juceOne.processSamplesUp (block);
            for (int ch = 0; ch < channels; ++ch)
            {
                auto* theirs = juceUp.getChannelPointer ((size_t) ch);
                for (int i = 0; i < 2 * n; ++i)
                {
                    auto& mine = up[quarrick::HalfBandOversampler::oversampledIndex (ch, i)];
                    // memcmp is stricter than ==: it also tells +0 from -0.
                    upsampledIdentical = upsampledIdentical && std::memcmp (&mine, theirs + i, sizeof (float)) == 0;
                    // a shaper in between, so down-sampling sees new samples
                    mine = std::tanh (2.0f * mine);
                    theirs[i] = std::tanh (2.0f * theirs[i]);
                }
            }
            ours.downsample (viewA.getArrayOfWritePointers(), n);
            juceOne.processSamplesDown (block);
            start += n;
        }

        EXPECT_TRUE (upsampledIdentical) << channels;
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()), 0) << channels;
    }
}
