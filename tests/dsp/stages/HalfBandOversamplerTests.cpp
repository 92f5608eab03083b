/*
 * Runs the same noise through HalfBandOversampler and juce::dsp::Oversampling side by side and
 * compares bits at two points: the doubled-rate signal before shaping, and the final output. Our
 * process takes the shaper as a callback and the DC blocker as an argument, so JUCE's up, shape,
 * down and DC steps are written out by hand around it. JUCE must go up first in a block, because
 * our callback reads its result; its own shaping has to wait until that comparison is over.
 */
#include <gtest/gtest.h>
#include <cstring>
#include "StageTestSignals.h"
#include "dsp/stages/HalfBandOversampler.h"
#include "dsp/simd/Simd.h"

// Our oversampler must compute exactly what JUCE's does with the same settings, sample for sample,
// up-sampled and down-sampled (with a shaper in between and the DC blocker after), across random
// block sizes, resets and both channel counts, with the baseline and (where the CPU has it) the AVX2 kernel.
TEST (HalfBandOversampler, MatchesJuceSampleForSample)
{
    constexpr int maxBlock = 300;
    constexpr float r = 0.9987f;
    for (const bool wide : { false, true })
    {
        for (const int channels : { 1, 2 })
        {
            // The switch is a free function, not tied to one oversampler, so it is set before ours
            // is built and prepared.
            quarrick::simd::setWideKernelsAllowed (wide);
            quarrick::HalfBandOversampler ours (channels);
            // Factor 1 is one doubling, so 2x; the last argument asks JUCE for a whole-sample
            // latency.
            juce::dsp::Oversampling<float> juceOne ((size_t) channels, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, true);
            ours.prepare (maxBlock);
            juceOne.initProcessing (maxBlock);
            EXPECT_EQ (ours.getLatencySamples(), juceOne.getLatencyInSamples());

            quarrick::HalfBandOversampler::DcBlocker dcBlocker;
            dcBlocker.r = r;
            std::array<float, 2> previousInput {}, previousOutput {};

            auto signal = quarrick::test::makeNoise (channels, 20000, 9);
            auto a = signal, b = signal;
            juce::Random random (2);
            bool upsampledIdentical = true;
            int samplesShaped = 0;
            for (int start = 0; start < signal.getNumSamples();)
            {
                const int n = std::min (1 + random.nextInt (maxBlock), signal.getNumSamples() - start);
                // Block starts are random, so a window is tested instead of one position; if
                // several blocks begin inside it, both sides are cleared at each of them.
                if (start > 10000 && start < 10000 + maxBlock)
                {
                    ours.reset();
                    juceOne.reset();
                    dcBlocker.reset();
                    previousInput.fill (0.0f);
                    previousOutput.fill (0.0f);
                }

                juce::AudioBuffer<float> viewA (a.getArrayOfWritePointers(), channels, start, n);
                juce::AudioBuffer<float> viewB (b.getArrayOfWritePointers(), channels, start, n);
                juce::dsp::AudioBlock<float> block (viewB.getArrayOfWritePointers(), (size_t) channels, (size_t) n);
                auto juceUp = juceOne.processSamplesUp (block);

                ours.process (
                    viewA.getArrayOfWritePointers(), n, [&] (float* samples, int count) {
                        const auto offset = (int) (samples - ours.getOversampled());
                        for (int k = 0; k < count; ++k)
                        {
                            // Four floats hold two doubled-rate samples of two channels: left,
                            // right, left, right. Position 7 is lane 3, so channel 1, index 2 * 1
                            // + 1 = 3. In mono the odd lanes still arrive but are not compared.
                            const int lane = (offset + k) % 4, ch = lane % 2, index = 2 * ((offset + k) / 4) + lane / 2;
                            if (ch < channels)
                            {
                                EXPECT_EQ (quarrick::HalfBandOversampler::oversampledIndex (ch, index), offset + k);
                                // This must come before the shaping below, which overwrites the
                                // sample in place.
                                upsampledIdentical = upsampledIdentical && std::memcmp (reinterpret_cast<const unsigned char*> (samples + k), reinterpret_cast<const unsigned char*> (juceUp.getChannelPointer ((size_t) ch) + index), sizeof (float)) == 0;
                            }
                            samples[k] = std::tanh (2.0f * samples[k]);
                        }
                        samplesShaped += count;
                    },
                    dcBlocker);

                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < 2 * n; ++i)
                        juceUp.getChannelPointer ((size_t) ch)[i] = std::tanh (2.0f * juceUp.getChannelPointer ((size_t) ch)[i]);
                juceOne.processSamplesDown (block);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        const auto x = viewB.getSample (ch, i);
                        // The sums follow a fixed order, since another order could round
                        // differently and the result is compared bit by bit.
                        const auto y = x - previousInput[(size_t) ch] + r * previousOutput[(size_t) ch];
                        previousInput[(size_t) ch] = x;
                        previousOutput[(size_t) ch] = y;
                        viewB.setSample (ch, i, y);
                    }
                start += n;
            }

            // Later tests in the same process must not inherit the last setting.
            quarrick::simd::setWideKernelsAllowed (true);

            // Two samples per input in four-float groups makes 4n floats, in mono too. The flag
            // alone would not notice samples the callback never received.
            EXPECT_EQ (samplesShaped, 4 * signal.getNumSamples());
            EXPECT_TRUE (upsampledIdentical) << channels << " channels, wide " << wide;
            for (int ch = 0; ch < channels; ++ch)
                EXPECT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()), 0)
                    << channels << " channels, wide " << wide;
        }
    }
}
