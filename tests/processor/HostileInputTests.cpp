// Inputs the fuzzers found: each once took a parameter out of its range, made a saved state
// disagree with the live values, or made JUCE read past the end of the text.
#include <gtest/gtest.h>
#include "DamagedStates.h"
#include "ProcessorTestHelpers.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterText.h"
#include "processor/StateCodec.h"

using namespace quarrick;
using namespace quarrick::test;

namespace
{
void expectEveryParameterInRange (QuarrickSpaceAudioProcessor& p)
{
    for (const auto* id : ids::all)
    {
        auto* param = p.parameters.getParameter (id);
        const auto plain = plainValue (p, id);
        EXPECT_TRUE (std::isfinite (param->getValue()) && param->getValue() >= 0.0f && param->getValue() <= 1.0f) << id;
        EXPECT_TRUE (plain >= param->getNormalisableRange().start && plain <= param->getNormalisableRange().end) << id << " = " << plain;
    }
}
} // namespace

TEST (HostileInput, StateValuesThatAreNotNumbersStayInRange)
{
    struct Case
    {
        const char* value;
        float expectedSize;
    };
    const Case cases[] = {
        { "nan", 0.5f }, // no number: the default, like any other text without one
        { "-nan", 0.5f },
        { "inf", 0.5f },
        { "1e4050050000", 1.0f }, // an exponent that overflows JUCE's own reader: too large, so the top
        { "-1e4050050000", 0.0f },
        { "1e-4050050000", 0.0f },
        { "0.25", 0.25f },
    };
    for (const auto& c : cases)
    {
        QuarrickSpaceAudioProcessor p;
        p.applyFactoryProgram (3);
        loadState (p, stateBlockOf (std::string ("<PARAMS programName=\"x\"><PARAM id=\"size\" value=\"") + c.value + "\"/></PARAMS>"));
        EXPECT_FLOAT_EQ (plainValue (p, ids::size), c.expectedSize) << c.value;
        expectEveryParameterInRange (p);

        // What is saved is what is in use.
        QuarrickSpaceAudioProcessor reloaded;
        loadState (reloaded, saveState (p));
        EXPECT_EQ (reloaded.parameters.getParameter (ids::size)->getValue(), p.parameters.getParameter (ids::size)->getValue()) << c.value;
    }
}

TEST (HostileInput, TypedTextThatIsNotANumberStaysInRange)
{
    QuarrickSpaceAudioProcessor p;
    for (const char* text : { "nan", "NaN ms", "-nan", "1e4050050000", "   7.5e1 Hz", "1e-400" })
        for (const auto* id : { ids::wet, ids::lowcut, ids::preDelay })
        {
            auto* param = p.parameters.getParameter (id);
            const auto value = param->getValueForText (text);
            EXPECT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f) << id << " typed " << text;
        }

    EXPECT_DOUBLE_EQ (leadingNumber ("  12.5 ms"), 12.5);
    EXPECT_DOUBLE_EQ (leadingNumber ("-3e2x"), -300.0);
    EXPECT_DOUBLE_EQ (leadingNumber ("+.5"), 0.5);
    EXPECT_DOUBLE_EQ (leadingNumber ("7e"), 7.0);
    EXPECT_DOUBLE_EQ (leadingNumber ("0x10"), 0.0);
    EXPECT_DOUBLE_EQ (leadingNumber ("kHz"), 0.0);
    EXPECT_TRUE (std::isinf (leadingNumber ("1e999")));
}

TEST (HostileInput, RejectedStatesChangeNothing)
{
    const std::string cases[] = {
        // An attribute twice: JUCE keeps both, and the tree would save the other one.
        "<PARAMS programName=\"x\"><PARAM id=\"wet\" value=\"0.9\" value=\"0.1\"/></PARAMS>",
        "<PARAMS programName=\"x\" programName=\"y\"/>",
        // UTF-8 sequences cut by the end of the text or by a zero byte.
        std::string ("<PARAMS programName=\"\xf0"),
        std::string ("<PARAMS programName=\"\xe2\x82\"/>"),
        std::string ("<PARAMS programName=\"a\"/>\xc3"),
        // Overlong and surrogate sequences: JUCE sizes strings from them wrongly.
        std::string ("<PARAMS programName=\"\xe0\x8f\x8d\"/>"),
        std::string ("<PARAMS programName=\"\xc0\xaf\"/>"),
        std::string ("<PARAMS programName=\"\xed\xa0\x80\"/>"),
        std::string ("<PARAMS programName=\"\xf4\x90\x80\x80\"/>"),
        // A processing instruction followed by text inside an element: JUCE's parser never returns.
        "<PARAMS programName=\"x\"><?x?>a<PARAM id=\"wet\" value=\"1\"/></PARAMS>",
        "<?xml version=\"1.0\"?> <PARAMS><PARAM id=\"wet\" value=\"1\"><?pi?>text</PARAM></PARAMS>",
    };
    for (const auto& text : cases)
    {
        QuarrickSpaceAudioProcessor p;
        p.applyFactoryProgram (5);
        const auto before = saveState (p);
        loadState (p, stateBlockOf (text));
        EXPECT_EQ (saveState (p), before) << text;

        const juce::TemporaryFile preset (".xml");
        ASSERT_TRUE (preset.getFile().replaceWithData (text.data(), text.size()));
        EXPECT_FALSE (p.loadPresetFromFile (preset.getFile())) << text;
        EXPECT_EQ (saveState (p), before) << text;
    }
}

TEST (HostileInput, WellFormedUtf8StillLoads)
{
    QuarrickSpaceAudioProcessor p;
    const juce::String name (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb9"));
    loadState (p, stateBlockOf (("<PARAMS programName=\"" + name + "\"><PARAM id=\"wet\" value=\"0.5\"/></PARAMS>").toStdString()));
    EXPECT_EQ (p.getCurrentProgramName(), name);
    EXPECT_FLOAT_EQ (plainValue (p, ids::wet), 0.5f);
}

// Damaged projects and presets: each of these once crashed, froze or changed the instance.
namespace
{
std::string repeat (const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

/** Loads the text as a host state and as a preset file; both must leave the instance as it was. */
void expectRefusedEverywhere (const std::string& text, const char* what)
{
    QuarrickSpaceAudioProcessor p;
    p.applyFactoryProgram (5);
    const auto before = saveState (p);
    loadState (p, stateBlockOf (text));
    EXPECT_EQ (saveState (p), before) << what << " as a state";

    const juce::TemporaryFile preset (".xml");
    ASSERT_TRUE (preset.getFile().replaceWithData (text.data(), text.size()));
    EXPECT_FALSE (p.loadPresetFromFile (preset.getFile())) << what << " as a preset";
    EXPECT_EQ (saveState (p), before) << what << " as a preset";
}
} // namespace

TEST (HostileInput, DeepNestingIsRefusedBeforeTheParserSeesIt)
{
    expectRefusedEverywhere (nestedState (30000, true), "30,000 levels, closed");
    expectRefusedEverywhere (nestedState (30000, false), "30,000 levels, unclosed");
    expectRefusedEverywhere (nestedState (100000, false), "300 KB unclosed");
    // After a broken attribute JUCE's parser reads on with quotes paired otherwise: the levels
    // that look quoted here are elements to it.
    expectRefusedEverywhere ("<PARAMS><PARAM b\"/>" + repeat ("<a>", 30000) + "\"/></PARAMS>", "30,000 levels after a broken attribute");
}

TEST (HostileInput, ManyAttributesAreKeptOrRefusedQuickly)
{
    // A thousand unknown root attributes are kept and saved again...
    QuarrickSpaceAudioProcessor p;
    loadState (p, stateBlockOf (stateWithRootAttributes (1000)));
    EXPECT_EQ (p.getCurrentProgramName(), "Dub Techno");
    EXPECT_FLOAT_EQ (plainValue (p, ids::wet), 0.5f);
    const auto saved = saveState (p);
    EXPECT_TRUE (juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9).contains (" a999=\"1\""));

    // ...but not one of them twice, and not more than an element can be written in reasonable time
    // (this once took 16.7 s for 2,000 and never finished for 100,000).
    expectRefusedEverywhere (stateWithRootAttributes (1000, true), "1,000 attributes, one repeated");
    expectRefusedEverywhere (stateWithRootAttributes (2000), "2,000 attributes");
    expectRefusedEverywhere (stateWithRootAttributes (60000), "60,000 attributes");
}

TEST (HostileInput, ACutStateOrPresetIsRefusedAtEveryOffset)
{
    QuarrickSpaceAudioProcessor source;
    source.applyFactoryProgram (3);
    setPlain (source, ids::pingPong, 0.0f);
    const auto full = saveState (source);
    const auto presetFile = juce::File::createTempFile (".xml");
    ASSERT_TRUE (source.savePresetToFile (presetFile));
    juce::MemoryBlock presetBytes;
    ASSERT_TRUE (presetFile.loadFileAsData (presetBytes));

    QuarrickSpaceAudioProcessor p;
    p.applyFactoryProgram (5);
    const auto before = saveState (p);
    const auto textLength = full.getSize() - 9;
    for (size_t keep = 1; keep < full.getSize(); ++keep)
    {
        loadState (p, juce::MemoryBlock (full.getData(), keep));
        // Only the whole text (the trailing zero byte is optional) is adopted.
        ASSERT_EQ (saveState (p), keep >= 8 + textLength ? full : before) << "state cut to " << keep << " bytes";
        loadState (p, before);
    }

    const juce::TemporaryFile cut (".xml");
    for (size_t keep = 1; keep < presetBytes.getSize(); ++keep)
    {
        ASSERT_TRUE (cut.getFile().replaceWithData (presetBytes.getData(), keep));
        const auto text = juce::String::createStringFromData (presetBytes.getData(), (int) keep);
        const bool whole = text.trimEnd().endsWith ("</PARAMS>");
        ASSERT_EQ (p.loadPresetFromFile (cut.getFile()), whole) << "preset cut to " << keep << " bytes";
        ASSERT_EQ (saveState (p), whole ? full : before) << "preset cut to " << keep << " bytes";
        loadState (p, before);
    }
    presetFile.deleteFile();
}

TEST (HostileInput, StatesAndPresetsHaveASizeLimit)
{
    // A megabyte of unknown data still loads and saves again; more is not a state.
    QuarrickSpaceAudioProcessor p;
    loadState (p, stateBlockOf (stateWithHugeAttribute (1000000)));
    EXPECT_EQ (p.getCurrentProgramName(), "Dub Techno");
    EXPECT_GT (saveState (p).getSize(), 1000000u);

    expectRefusedEverywhere (stateWithHugeAttribute (1 << 20), "a state of just over 1 MiB");

    QuarrickSpaceAudioProcessor q;
    q.applyFactoryProgram (5);
    const auto before = saveState (q);
    loadState (q, stateBlockOf (stateWithHugeAttribute (100u << 20)));
    EXPECT_EQ (saveState (q), before) << "a 100 MB attribute";
}

TEST (HostileInput, ValuesFullOfEscapedCharactersAreRefusedQuickly)
{
    // JUCE's parser copies a value once per entity reference in it: 200,000 took seconds to load.
    expectRefusedEverywhere ("<PARAMS programName=\"" + repeat ("&lt;", 200000) + "\"/>", "200,000 references in a value");
    // Raw, these load quickly but would be written as references, and then not load again.
    expectRefusedEverywhere ("<PARAMS programName=\"" + repeat ("<", 200000) + "\"/>", "200,000 characters to escape");

    QuarrickSpaceAudioProcessor p;
    const juce::String name (juce::CharPointer_UTF8 ("Rock & Roll <Live> \"Caf\xc3\xa9\""));
    juce::ValueTree state ("PARAMS", { { "programName", name } });
    loadState (p, quarrick::StateCodec::writeStateBlock (state));
    EXPECT_EQ (p.getCurrentProgramName(), name);
}

TEST (HostileInput, DocumentTypesAreRefused)
{
    // No state or preset has one. Its entities expand into elements after the text was checked:
    // 30,000 levels hidden in one overflowed the stack.
    std::string deep;
    for (int i = 0; i < 30000; ++i)
        deep += "<a>";
    expectRefusedEverywhere ("<!DOCTYPE PARAMS [<!ENTITY e \"" + deep + "\">]><PARAMS programName=\"x\">&e;</PARAMS>",
                             "an entity of 30,000 levels");
    expectRefusedEverywhere ("<!DOCTYPE PARAMS [<!ENTITY e \"<PARAM id='wet' value='1'/>\">]><PARAMS programName=\"x\">&e;</PARAMS>",
                             "an entity that adds an entry");
}
