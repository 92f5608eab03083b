#pragma once

// Damaged and hostile stored states, shared by the state tests, the state reader's fuzzer and the
// state benchmark.

#include <juce_core/juce_core.h>
#include <string>

namespace quarrick::test
{
/** The text as a host state block, as JUCE's copyXmlToBinary lays it out: magic number, length,
    the text and a zero byte. */
inline juce::MemoryBlock stateBlockOf (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return { out.getData(), out.getDataSize() };
}

inline std::string nestedState (int depth, bool closed)
{
    std::string text = "<PARAMS programName=\"Dub Techno\">";
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    if (closed)
    {
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        text += "</PARAMS>";
    }
    return text;
}

inline std::string stateWithRootAttributes (int count, bool repeatFirst = false)
{
    std::string text = "<PARAMS programName=\"Dub Techno\"";
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"1\"";
    if (repeatFirst)
        text += " a0=\"2\"";
    return text + "><PARAM id=\"wet\" value=\"0.5\"/></PARAMS>";
}

inline std::string stateWithHugeAttribute (size_t bytes)
{
    return "<PARAMS programName=\"Dub Techno\" junk=\"" + std::string (bytes, 'x') + "\"><PARAM id=\"wet\" value=\"0.5\"/></PARAMS>";
}
} // namespace quarrick::test
