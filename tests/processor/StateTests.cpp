/*
 * Checks that a processor's saved state survives a save and load, and that damaged, partial or
 * foreign states have a fixed outcome. Most tests get a block from saveState, or from XML text
 * through stateFromXml, pass it to loadState and then read the plain parameter values and the
 * program name back. Each test makes its own processors, so nothing carries over between them. The
 * first test pins the raw byte layout, and the bad-block cases damage that same layout at known
 * offsets.
 */
#include <gtest/gtest.h>
#include "ProcessorTestHelpers.h"
#include "processor/ParameterIds.h"

using namespace quarrick;
using namespace quarrick::test;

namespace
{
// Reads four bytes with no bounds check, so the caller must first make sure that offset + 4 lies
// within the block.
juce::uint32 readLittleEndian (const juce::MemoryBlock& block, size_t offset)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + offset);
}

// Collects the values by id, so two processors, or one before and after a load, can be compared
// exactly with a single ==.
std::map<juce::String, float> allPlainValues (QuarrickSpaceAudioProcessor& p)
{
    std::map<juce::String, float> values;
    for (const auto* id : ids::all)
        values[id] = plainValue (p, id);
    return values;
}
} // namespace

TEST (State, FreshInstanceBlockLayout)
{
    QuarrickSpaceAudioProcessor p;
    const auto block = saveState (p);

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (readLittleEndian (block, 0), 0x21324356u);
    // The nine bytes outside the text are the 4-byte marker, the 4-byte length and the closing
    // zero, so the stored length leaves the terminator out.
    EXPECT_EQ (readLittleEndian (block, 4), block.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (block.getData())[block.getSize() - 1], 0);

    // CharPointer_UTF8 carries no length and reads up to a zero byte, so this relies on the
    // terminator checked above.
    const juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (block.getData()) + 8));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    EXPECT_EQ (xml->getStringAttribute ("programName"), "Default");
    EXPECT_EQ (xml->getNumChildElements(), 15);

    const std::map<juce::String, double> defaults { { "wet", 0.3 }, { "drive", 0 }, { "width", 1 }, { "delaySync", 4 }, { "delayFeedback", 0 }, { "delayMix", 0 }, { "lowcut", 20 }, { "highcut", 20000 }, { "size", 0.5 }, { "damp", 0.5 }, { "routing", 0 }, { "pingPong", 0 }, { "preDelay", 0 }, { "ducking", 0 }, { "killDry", 0 } };
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        const auto id = child->getStringAttribute ("id");
        // ASSERT, because at() below would throw for an id that is not in the table.
        ASSERT_EQ (defaults.count (id), 1u) << id;
        // The tolerance absorbs float rounding: 0.3f is about 1.2e-8 above the double 0.3.
        EXPECT_NEAR (child->getDoubleAttribute ("value"), defaults.at (id), 1.0e-6) << id;
    }
}

TEST (State, RoundTripToFreshInstance)
{
    QuarrickSpaceAudioProcessor a;
    // Edits on top of a program must not cost it its name: b has to report program 6 although two
    // values were set by hand afterwards.
    a.setCurrentProgram (6);
    setPlain (a, ids::size, 0.31f);
    setPlain (a, ids::killDry, 1.0f);

    QuarrickSpaceAudioProcessor b;
    loadState (b, saveState (a));

    EXPECT_EQ (allPlainValues (a), allPlainValues (b));
    EXPECT_EQ (b.getCurrentProgramName(), "Submerged Pad");
    EXPECT_EQ (b.getCurrentProgram(), 6);
    EXPECT_EQ (saveState (a), saveState (b));
}

TEST (State, BadBlocksChangeNothing)
{
    // The damaged copies are taken from this full block, so it is cut down to its 8 header bytes
    // only after the last of them is made.
    auto truncated = stateFromXml ("<PARAMS><PARAM id=\"wet\" value=\"0.9\"/></PARAMS>");
    auto wrongMagic = truncated;
    // One flipped bit turns the first marker byte from 0x56 into 0x57.
    static_cast<char*> (wrongMagic.getData())[0] ^= 0x01;
    auto zeroLength = truncated;
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);
    auto negativeLength = truncated;
    // Byte 7 is the top byte of the little-endian length, so 0x80 sets the sign bit of a 32-bit
    // int.
    static_cast<char*> (negativeLength.getData())[7] = (char) 0x80;
    // The marker is right here, but the text is not XML. The inner scope matters: the stream trims
    // the block to the bytes written when it is destroyed.
    juce::MemoryBlock notXml;
    {
        juce::MemoryOutputStream out (notXml, false);
        out.writeInt (0x21324356);
        out.writeInt (12);
        out.write ("not xml at all", 13);
        out.writeByte (0);
    }
    truncated.setSize (8);

    const juce::MemoryBlock cases[] = {
        {},
        truncated,
        wrongMagic,
        zeroLength,
        negativeLength,
        notXml,
        stateFromXml ("<OTHER><PARAM id=\"wet\" value=\"0.9\"/></OTHER>"),
        juce::MemoryBlock ("garbage bytes here", 18),
    };

    // Starting from a program and an edited value means that a load which quietly reset everything
    // to defaults would also show up as a difference.
    QuarrickSpaceAudioProcessor p;
    p.setCurrentProgram (3);
    setPlain (p, ids::wet, 0.77f);
    const auto before = saveState (p);

    for (const auto& block : cases)
    {
        loadState (p, block);
        EXPECT_EQ (saveState (p), before) << block.getSize();
    }
}

TEST (State, RootNameIsCaseInsensitive)
{
    QuarrickSpaceAudioProcessor p;
    loadState (p, stateFromXml ("<params programName=\"Dirty Room\"><PARAM id=\"wet\" value=\"0.9\"/></params>"));
    EXPECT_FLOAT_EQ (plainValue (p, ids::wet), 0.9f);
    EXPECT_EQ (p.getCurrentProgramName(), "Dirty Room");
}

TEST (State, EntriesAreSnappedClampedOrDefaulted)
{
    QuarrickSpaceAudioProcessor p;
    p.setCurrentProgram (7);
    setPlain (p, ids::size, 0.2f);

    // The entries take different paths: 50000 is held at the 20000 limit, 12.34 goes to the
    // nearest 0.1 step, wet has no value, and size is absent.
    loadState (p, stateFromXml ("<PARAMS>"
                                "<PARAM id=\"highcut\" value=\"50000\"/>"
                                "<PARAM id=\"preDelay\" value=\"12.34\"/>"
                                "<PARAM id=\"wet\"/>"
                                "<PARAM id=\"routing\" value=\"1\"/><PARAM id=\"pingPong\" value=\"1\"/>"
                                "<PARAM id=\"ducking\" value=\"0.5\"/><PARAM id=\"killDry\" value=\"1\"/>"
                                "</PARAMS>"));

    EXPECT_FLOAT_EQ (plainValue (p, ids::highcut), 20000.0f);
    EXPECT_FLOAT_EQ (plainValue (p, ids::preDelay), 12.3f);
    EXPECT_FLOAT_EQ (plainValue (p, ids::wet), 0.3f) << "an entry without a value means the default";
    EXPECT_FLOAT_EQ (plainValue (p, ids::size), 0.2f) << "a missing entry keeps the current value";
    EXPECT_EQ (p.getCurrentProgramName(), "Infinite Drift") << "no programName keeps the name";
}

// Five parameters return to their defaults when a state lacks them, unlike size, which keeps its
// value. ducking and killDry are moved off zero first so that their reset can be seen. After the
// name "Old" is loaded the program index reads 0, not the earlier 5.
TEST (State, OlderStatesLoadLaterParametersAtDefaults)
{
    QuarrickSpaceAudioProcessor p;
    p.setCurrentProgram (5);
    setPlain (p, ids::ducking, 0.8f);
    setPlain (p, ids::killDry, 1.0f);
    const auto sizeBefore = plainValue (p, ids::size);

    loadState (p, stateFromXml ("<PARAMS programName=\"Old\"><PARAM id=\"wet\" value=\"0.5\"/></PARAMS>"));

    EXPECT_FLOAT_EQ (plainValue (p, ids::routing), 0.0f);
    EXPECT_FLOAT_EQ (plainValue (p, ids::pingPong), 0.0f);
    EXPECT_FLOAT_EQ (plainValue (p, ids::preDelay), 0.0f);
    EXPECT_FLOAT_EQ (plainValue (p, ids::ducking), 0.0f);
    EXPECT_FLOAT_EQ (plainValue (p, ids::killDry), 0.0f);
    EXPECT_FLOAT_EQ (plainValue (p, ids::wet), 0.5f);
    EXPECT_FLOAT_EQ (plainValue (p, ids::size), sizeBefore);
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

TEST (State, UnknownEntriesAndAttributesSurvive)
{
    QuarrickSpaceAudioProcessor p;
    const auto before = allPlainValues (p);
    // Neither the shimmer entry nor the future attribute may change a parameter value, yet both
    // must be carried into the next save.
    loadState (p, stateFromXml ("<PARAMS programName=\"Mine\" future=\"yes\">"
                                "<PARAM id=\"shimmer\" value=\"0.7\"/></PARAMS>"));
    EXPECT_EQ (allPlainValues (p), before);

    const auto block = saveState (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("programName"), "Mine");
    EXPECT_EQ (xml->getStringAttribute ("future"), "yes");
    bool found = false;
    for (auto* child : xml->getChildIterator())
        found = found || (child->getStringAttribute ("id") == "shimmer" && child->getDoubleAttribute ("value") == 0.7);
    EXPECT_TRUE (found);
}

TEST (State, RestoreBeforePrepareGivesTheSameReverb)
{
    QuarrickSpaceAudioProcessor source;
    source.setCurrentProgram (5);
    const auto block = saveState (source);

    QuarrickSpaceAudioProcessor early, late;
    loadState (early, block);
    early.prepareToPlay (48000.0, 256);
    late.prepareToPlay (48000.0, 256);
    loadState (late, block);

    // One block is run so that changes applied inside processBlock have taken effect. Only delays
    // and gains are compared, not samples; late even takes early's output as its input.
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    early.processBlock (buffer, midi);
    late.processBlock (buffer, midi);

    EXPECT_EQ (early.getEngine().getReverb().getTargetDelays(), late.getEngine().getReverb().getTargetDelays());
    EXPECT_EQ (early.getEngine().getReverb().getFeedbackGains(), late.getEngine().getReverb().getFeedbackGains());
}
