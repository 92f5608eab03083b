/*
 * Checks what a host learns from the processor apart from its sound: names, bus layouts, tail
 * length, fixed program names, and what happens to a block that arrives before preparation. Each
 * test builds its own processor, so no state passes from one test to the next. The two helpers
 * serve the layout table and the bit comparison. The tail test has to call prepareToPlay before it
 * feeds blocks, because an unprepared processor is expected to hand them back unchanged.
 */
#include <gtest/gtest.h>
#include <cstring>
#include "ProcessorTestHelpers.h"

namespace
{
using Set = juce::AudioChannelSet;

/** The same bits, NaNs and signed zeros included. */
bool sameBits (const float* a, const float* b, int n)
{
    // Comparing with == would call a NaN different from itself and -0 equal to +0, so the bytes
    // are compared instead.
    return std::memcmp (reinterpret_cast<const unsigned char*> (a), reinterpret_cast<const unsigned char*> (b), (size_t) n * sizeof (float)) == 0;
}

juce::AudioProcessor::BusesLayout layoutOf (const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace

TEST (ProcessorShell, IdentityAndAnswers)
{
    QuarrickSpaceAudioProcessor p;
    EXPECT_EQ (p.getName(), "Quarrick Space");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_FALSE (p.hasEditor()); // headless: QuarrickSpacePlugin adds the window
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getBusCount (true), 1);
    EXPECT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (juce::String (JucePlugin_Manufacturer), "Quarrick");
    EXPECT_EQ (juce::String (JucePlugin_VersionString), "2.3.0");
}

TEST (ProcessorShell, BusLayouts)
{
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::disabled(), false },
    };

    QuarrickSpaceAudioProcessor p;
    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (layoutOf (c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST (ProcessorShell, TailFollowsSleep)
{
    QuarrickSpaceAudioProcessor p;
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 40.0);

    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.getLatencySamples(), 0);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // At most 48000 * 3 / 512 = 281 blocks, about 3 s of silence. The bound ends the loop if sleep
    // does not come, and the zero tail expected below then fails.
    for (int i = 0; i < 48000 * 3 / 512 && ! p.isSleeping(); ++i)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.0);

    // processBlock works in place, so the buffer is cleared again to make one sample of 0.5 the
    // whole input. That alone must bring the 40 s tail back.
    buffer.clear();
    buffer.setSample (0, 100, 0.5f);
    p.processBlock (buffer, midi);
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 40.0);
}

// A longer block than prepared plays in prepared pieces: tests/processor/CarelessCallerTests.cpp.
TEST (ProcessorShell, BlockBeforePreparationPassesUntouched)
{
    QuarrickSpaceAudioProcessor p;
    juce::MidiBuffer midi;
    juce::Random random (7);

    for (const int length : { 64, 4096 })
    {
        juce::AudioBuffer<float> unprepared (2, length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                unprepared.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
        // The buffer owns its samples, so this is a deep copy that the processing below cannot
        // touch.
        auto copy = unprepared;
        p.processBlock (unprepared, midi);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (sameBits (unprepared.getReadPointer (ch), copy.getReadPointer (ch), length));
    }
}

TEST (ProcessorShell, ProgramNamesAreFixed)
{
    QuarrickSpaceAudioProcessor p;
    p.changeProgramName (0, "Renamed");
    EXPECT_EQ (p.getProgramName (0), "Default");
}
