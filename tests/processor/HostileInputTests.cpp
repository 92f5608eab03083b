// Inputs the fuzzers found: each once took a parameter out of its range, made a saved state
// disagree with the live values, or made JUCE read past the end of the text.
#include <gtest/gtest.h>
#include "ProcessorTestHelpers.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterText.h"

using namespace quarrick;
using namespace quarrick::test;

namespace
{
juce::MemoryBlock rawStateBlock (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return { out.getData(), out.getDataSize() };
}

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
        { "nan", 0.0f },          // no number: 0, like any other text without one
        { "-nan", 0.0f },
        { "inf", 0.0f },
        { "1e4050050000", 1.0f }, // an exponent that overflows JUCE's own reader: too large, so the top
        { "-1e4050050000", 0.0f },
        { "1e-4050050000", 0.0f },
        { "0.25", 0.25f },
    };
    for (const auto& c : cases)
    {
        QuarrickSpaceAudioProcessor p;
        p.applyFactoryProgram (3);
        loadState (p, rawStateBlock (std::string ("<PARAMS programName=\"x\"><PARAM id=\"size\" value=\"") + c.value + "\"/></PARAMS>"));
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
        loadState (p, rawStateBlock (text));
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
    loadState (p, rawStateBlock (("<PARAMS programName=\"" + name + "\"><PARAM id=\"wet\" value=\"0.5\"/></PARAMS>").toStdString()));
    EXPECT_EQ (p.getCurrentProgramName(), name);
    EXPECT_FLOAT_EQ (plainValue (p, ids::wet), 0.5f);
}
