/*
 * Checks that choosing a factory program moves the parameters, the program index, the saved state
 * and the sound together. The expected values come from the program table, read field by field in
 * valuesOf, and are compared with what the processor reports after the switch. Saved states serve
 * as a fingerprint: equal blocks mean that nothing a session would keep has changed. The last test
 * runs a processor beside a bare engine on the same input and compares their output.
 */
#include <gtest/gtest.h>
#include "ProcessorTestHelpers.h"
#include "processor/FactoryPrograms.h"
#include "processor/ParameterIds.h"
#include "../dsp/frame/EngineTestParameters.h"

using namespace quarrick;
using namespace quarrick::test;

namespace
{
// Pairs each parameter id with the field of the same name, written out by hand so that it does not
// depend on the processor's own table. Whole numbers and switches become floats, true as 1 and
// false as 0, to compare with plain parameter values.
std::vector<std::pair<const char*, float>> valuesOf (const FactoryProgram& p)
{
    return { { ids::wet, p.wet }, { ids::drive, p.drive }, { ids::width, p.width }, { ids::delaySync, (float) p.delaySync }, { ids::delayFeedback, p.delayFeedback }, { ids::delayMix, p.delayMix }, { ids::lowcut, p.lowcut }, { ids::highcut, p.highcut }, { ids::size, p.size }, { ids::damp, p.damp }, { ids::routing, (float) p.routing }, { ids::pingPong, p.pingPong ? 1.0f : 0.0f }, { ids::preDelay, p.preDelay }, { ids::ducking, p.ducking }, { ids::killDry, p.killDry ? 1.0f : 0.0f } };
}
} // namespace

TEST (Programs, NamesAndCount)
{
    QuarrickSpaceAudioProcessor p;
    const juce::StringArray expected { "Default", "Space Echo", "Deep Analog", "Dub Techno",
                                       "Dirty Room", "Massive Space", "Submerged Pad", "Infinite Drift" };
    EXPECT_EQ (p.getNumPrograms(), 8);
    EXPECT_EQ (QuarrickSpaceAudioProcessor::getFactoryProgramNames(), expected);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (p.getProgramName (i), expected[i]);
    EXPECT_EQ (p.getProgramName (8), "");
    EXPECT_EQ (p.getProgramName (-1), "");
}

TEST (Programs, EachProgramSetsEveryParameter)
{
    QuarrickSpaceAudioProcessor p;
    // Counts down because a fresh processor already stands at program 0. Reaching 0 last, after
    // program 1, makes it a real change like the others.
    for (int index = 7; index >= 0; --index)
    {
        p.setCurrentProgram (index);
        EXPECT_EQ (p.getCurrentProgram(), index);
        for (const auto& [id, value] : valuesOf (factoryPrograms[(size_t) index]))
            EXPECT_NEAR (plainValue (p, id), value, 1.0e-4f) << factoryPrograms[(size_t) index].name << " " << id;
    }

    p.setCurrentProgram (5);
    EXPECT_EQ (displayText (p, ids::routing), "Parallel");
}

TEST (Programs, DefaultProgramIsAFreshInstance)
{
    QuarrickSpaceAudioProcessor fresh, p;
    // Moves the parameters away first, so that program 0 has something to undo.
    p.setCurrentProgram (4);
    p.setCurrentProgram (0);
    for (const auto* id : ids::all)
        EXPECT_FLOAT_EQ (plainValue (p, id), plainValue (fresh, id)) << id;
    EXPECT_EQ (saveState (p), saveState (fresh));
}

TEST (Programs, OutOfRangeIndicesChangeNothing)
{
    QuarrickSpaceAudioProcessor p;
    p.setCurrentProgram (2);
    const auto before = saveState (p);
    for (int index : { 8, -1, 100, std::numeric_limits<int>::min() })
    {
        p.setCurrentProgram (index);
        p.applyFactoryProgram (index);
        EXPECT_EQ (saveState (p), before) << index;
    }
}

TEST (Programs, CurrentProgramFollowsTheNameAlone)
{
    QuarrickSpaceAudioProcessor p;
    p.setCurrentProgram (3);
    setPlain (p, ids::size, 0.1f);
    EXPECT_EQ (p.getCurrentProgram(), 3);

    const auto block = saveState (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    EXPECT_EQ (xml->getStringAttribute ("programName"), "Dub Techno");

    // The match is case-sensitive: "dub techno" is not "Dub Techno", so the index falls back to 0
    // while the loaded name is kept as it was.
    loadState (p, stateFromXml ("<PARAMS programName=\"dub techno\"/>"));
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getCurrentProgramName(), "dub techno");
}

TEST (Programs, EveryWriteIsNotifiedToTheHost)
{
    struct Counter : juce::AudioProcessorListener
    {
        // A set holds a repeated index once, so a size of 15 means fifteen different parameters
        // were reported.
        std::set<int> changed;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.insert (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    QuarrickSpaceAudioProcessor p;
    Counter counter;
    p.addListener (&counter);
    p.setCurrentProgram (7);
    // The counter is destroyed before the processor, which would otherwise be left with a dangling
    // listener.
    p.removeListener (&counter);
    EXPECT_EQ (counter.changed.size(), 15u);
}

// The parameter table ties each parameter to a program's field and to an engine input. A wrong tie
// shows as a processor whose engine hears a program unlike an engine given the program's fields by
// name (the test holder's), while everything a host sees stays right.
TEST (Programs, TheEngineHearsEachProgramAsItsFieldsSay)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512, numBlocks = 180; // about 2 s: bursts, echoes and the room's tail
    for (const auto& program : factoryPrograms)
    {
        QuarrickSpaceAudioProcessor processor;
        // The index is the element's distance from the start of the table, which works only
        // because the loop takes each program by reference.
        processor.applyFactoryProgram ((int) (&program - factoryPrograms.data()));
        processor.prepareToPlay (rate, blockSize);
        EngineTestParameters byName;
        byName.apply (program);
        SpaceEngine engine (byName.pointers());
        engine.prepare (rate, blockSize);

        juce::Random random (3);
        juce::MidiBuffer midi;
        float loudest = 0.0f, worstDifference = 0.0f;
        for (int block = 0; block < numBlocks; ++block)
        {
            juce::AudioBuffer<float> viaProcessor (2, blockSize);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    // 50 ms of noise at the start of each half second (2400 of 24000 frames), then
                    // silence in which echoes and tail are heard alone.
                    const bool inBurst = (block * blockSize + i) % 24000 < 2400;
                    viaProcessor.setSample (ch, i, inBurst ? 0.5f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f);
                }
            // Copied before either side runs, since both overwrite their buffer.
            juce::AudioBuffer<float> direct (viaProcessor);
            processor.processBlock (viaProcessor, midi);
            engine.process (direct, 0.0);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    loudest = std::max (loudest, std::abs (direct.getSample (ch, i)));
                    worstDifference = std::max (worstDifference, std::abs (viaProcessor.getSample (ch, i) - direct.getSample (ch, i)));
                }
        }
        // A nearly silent engine would make the comparison meaningless. The limit below scales
        // with the peak: a loudest sample of 0.5 allows a difference of 0.00005.
        ASSERT_GT (loudest, 0.01f) << program.name;
        // The processor's values went through the parameters' steps and normalised ranges.
        EXPECT_LT (worstDifference, loudest * 1.0e-4f) << program.name << ": " << worstDifference << " of " << loudest;
    }
}
