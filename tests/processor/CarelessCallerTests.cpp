// The processor's own processBlock as the renderer and the Standalone call it, with what a
// careless caller passes: blocks longer than prepared, no stated maximum, rates no device offers.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "ProcessorTestHelpers.h"

using namespace quarrick::test;

namespace
{
void fillSignal (juce::AudioBuffer<float>& buffer, juce::int64 offset)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, 0.3f * (float) std::sin (0.013 * (double) (offset + i) + channel));
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), (size_t) a.getNumSamples() * sizeof (float)) != 0)
            return false;
    return true;
}
} // namespace

// The long block plays bit for bit as the same audio in prepared pieces, and is not dry.
TEST (CarelessCaller, LongerBlocksPlayAsTheSameAudioInPreparedPieces)
{
    struct Row
    {
        int prepared, piece, longBlock;
    };
    for (const auto row : { Row { 512, 512, 513 }, Row { 512, 512, 1024 }, Row { 512, 512, 4096 }, Row { 0, 4096, 8192 } })
    {
        SCOPED_TRACE (testing::Message() << "prepared " << row.prepared << ", blocks of " << row.longBlock);
        QuarrickSpaceAudioProcessor whole, pieces;
        for (auto* p : { &whole, &pieces })
            p->setCurrentProgram (1);
        whole.prepareToPlay (48000.0, row.prepared);
        pieces.prepareToPlay (48000.0, row.piece);
        juce::MidiBuffer midi;
        juce::int64 position = 0;
        bool wet = false;
        for (int call = 0; call < 6; ++call)
        {
            juce::AudioBuffer<float> in (2, row.longBlock);
            fillSignal (in, position);
            position += row.longBlock;
            auto outWhole = in, outPieces = in;
            whole.processBlock (outWhole, midi);
            for (int start = 0; start < row.longBlock; start += row.piece)
            {
                juce::AudioBuffer<float> view (outPieces.getArrayOfWritePointers(), 2, start, std::min (row.piece, row.longBlock - start));
                pieces.processBlock (view, midi);
            }
            ASSERT_TRUE (sameSamples (outWhole, outPieces)) << "call " << call;
            wet = wet || ! sameSamples (outWhole, in);
        }
        EXPECT_TRUE (wet) << "the long blocks played dry";
    }
}

// No device offers these: the stages are not prepared for them and the input plays dry, finite.
// A usable rate afterwards prepares the effect again.
TEST (CarelessCaller, RatesNoDeviceOffersPlayDry)
{
    for (const double rate : { 100.0, 200.0, 999.0, 0.001, 0.0, -48000.0, 2.0e6, 1.0e12, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        QuarrickSpaceAudioProcessor processor;
        processor.setCurrentProgram (1);
        processor.prepareToPlay (rate, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 20; ++block)
        {
            juce::AudioBuffer<float> in (2, 512);
            fillSignal (in, block * 512);
            auto out = in;
            processor.processBlock (out, midi);
            ASSERT_TRUE (sameSamples (in, out)) << "block " << block;
        }

        processor.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> in (2, 512);
        bool wet = false;
        for (int block = 0; block < 20; ++block)
        {
            fillSignal (in, block * 512);
            auto out = in;
            processor.processBlock (out, midi);
            wet = wet || ! sameSamples (in, out);
        }
        EXPECT_TRUE (wet) << "48 kHz after it plays dry";
    }
}
