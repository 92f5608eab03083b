// The state reader on its own: its limits, exactly at and just past them, and the markup its scan
// must step over the way JUCE's parser does.
#include <gtest/gtest.h>
#include "DamagedStates.h"
#include "processor/StateCodec.h"

using quarrick::StateCodec;

namespace
{
/** Reads the text both ways; the two must agree. */
bool reads (const std::string& text)
{
    const auto block = quarrick::test::stateBlockOf (text);
    const auto asState = StateCodec::readStateBlock (block.getData(), block.getSize());
    const auto asPreset = StateCodec::readPresetData (text.data(), text.size());
    EXPECT_EQ (asState.isValid(), asPreset.isValid()) << text.substr (0, 200);
    return asState.isValid();
}

std::string repeat (const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string nestedBelowRoot (int levels, const std::string& before = "")
{
    return "<PARAMS>" + repeat (before + "<a>", levels) + repeat ("</a>", levels) + "</PARAMS>";
}

std::string withAttributes (int count)
{
    std::string text = "<PARAMS";
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"\"";
    return text + "/>";
}
} // namespace

TEST (StateCodec, LimitsHoldExactly)
{
    const int deepest = StateCodec::maxNestingDepth - 1; // the root is the first level
    EXPECT_TRUE (reads (nestedBelowRoot (deepest)));
    EXPECT_FALSE (reads (nestedBelowRoot (deepest + 1)));
    // A comment before each level hides nothing from the count.
    EXPECT_FALSE (reads (nestedBelowRoot (30000, "<!---->")));

    EXPECT_TRUE (reads (withAttributes (StateCodec::maxAttributesPerElement)));
    EXPECT_FALSE (reads (withAttributes (StateCodec::maxAttributesPerElement + 1)));

    const std::string shell = "<PARAMS junk=\"\"/>";
    const auto fill = [&] (size_t total) { return "<PARAMS junk=\"" + std::string (total - shell.size(), 'x') + "\"/>"; };
    EXPECT_TRUE (reads (fill (StateCodec::maxTextBytes - 64)));
    EXPECT_FALSE (reads (fill (StateCodec::maxTextBytes + 1)));

    // Near the cap, what is adopted must still fit once saved with its declaration, or the next
    // load would refuse it: the state would be lost between two sessions.
    const auto entry = std::string ("<PARAM id=\"x\" value=\"1\"/>");
    const auto manyEntries = "<PARAMS>" + repeat (entry, (int) (StateCodec::maxTextBytes - 20) / (int) entry.size()) + "</PARAMS>";
    for (const auto& text : { fill (StateCodec::maxTextBytes), manyEntries })
    {
        ASSERT_LE (text.size(), StateCodec::maxTextBytes);
        EXPECT_FALSE (reads (text));
    }
}

TEST (StateCodec, ScanStepsOverMarkupAsTheParserDoes)
{
    const char* accepted[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMS programName=\"x\"/>",
        "<!-- <a><a> --><PARAMS><!-- </PARAMS> --><PARAM id=\"wet\" value=\"1\"/></PARAMS>",
        "<PARAMS programName=\"a > b < c\" other='</PARAMS>'><PARAM id=\"wet\" value=\"1\"/></PARAMS>",
        "<PARAMS><a><![CDATA[</a></PARAMS>]]></a></PARAMS>",
        "<params programName=\"lower case\"></params >",
        "<PARAMS programName=\"x\"/>  trailing text is not read",
        "<PARAMS programName=\"&amp;&lt;&#233;&#xE9;&unknown;\">&gt; text &#10;</PARAMS>",
    };
    for (const auto* text : accepted)
        EXPECT_TRUE (reads (text)) << text;

    const char* refused[] = {
        "<PARAMS programName=\"x\"",               // cut inside the root tag
        "<PARAMS programName=\"x\"></PARAMS",      // cut inside the closing tag
        "<PARAMS><PARAM id=\"wet\" value=\"1\"/>", // root never closed
        "<PARAMS programName=\"x\"><!-- unterminated </PARAMS>",
        "<PARAMS <?pi?> programName=\"x\"/>",
        "<!DOCTYPE PARAMS><PARAMS/>",
        "<OTHER/>",
        // What JUCE's parser would read differently from the scan: after its error it reads on.
        "<PARAMS programName=\"&#1\"/>", // a decimal reference runs over the quote
        "<PARAMS programName=\"a & b\"/>",
        "<PARAMS a=1/>",
        "<PARAMS a\"/>",
        "<PARAMS><PARAM b\"/><a>\"/></PARAMS>",
        "",
    };
    for (const auto* text : refused)
        EXPECT_FALSE (reads (text)) << text;

    // A "base64:" attribute becomes a property of the rest of its name: this one a second "programName".
    const auto encoded = juce::MemoryBlock ("xyz", 3).toBase64Encoding();
    EXPECT_TRUE (reads ("<PARAMS base64:programName=\"" + encoded.toStdString() + "\"/>"));
    EXPECT_FALSE (reads ("<PARAMS programName=\"x\" base64:programName=\"" + encoded.toStdString() + "\"/>"));
}

TEST (StateCodec, WhatIsWrittenReadsBackTheSame)
{
    juce::ValueTree state ("PARAMS", { { "programName", juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \"&<>'")) } });
    state.appendChild (juce::ValueTree ("PARAM", { { "id", "wet" }, { "value", 0.25 } }), nullptr);
    state.appendChild (juce::ValueTree ("FUTURE", { { "id", "x" } }, { juce::ValueTree ("NESTED", { { "a", "\r\n\t" } }) }), nullptr);

    const auto block = StateCodec::writeStateBlock (state);
    EXPECT_TRUE (StateCodec::readStateBlock (block.getData(), block.getSize()).isEquivalentTo (state));
    const auto preset = StateCodec::writePresetText (state).toStdString();
    EXPECT_TRUE (StateCodec::readPresetData (preset.data(), preset.size()).isEquivalentTo (state));
}
