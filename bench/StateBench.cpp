// quarrick-state-bench: how long a damaged or hostile state or preset takes to load (and, when it
// is adopted, to save again), shape by shape. Prints figures; asserts nothing.
// Usage: quarrick-state-bench [shape-name-substring]   (a shape that crashes or hangs shows which)

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include "processor/PluginProcessor.h"
#include "../tests/processor/DamagedStates.h"

using namespace quarrick::test;

namespace
{
/** Elements at the attribute limit, as many as fit in the size limit: the slowest save there is. */
std::string fullElements()
{
    std::string text = "<PARAMS programName=\"Dub Techno\">";
    // The size is checked before each element is added. An element takes 8110 bytes, so the loop
    // stops after 124 of them, at 1005673 bytes before the closing tag.
    for (int e = 0; text.size() < 1000000; ++e)
    {
        text += "<x";
        // The names a0 to a1023 differ within an element, as XML forbids repeating an attribute
        // there.
        for (int i = 0; i < 1024; ++i)
            text += " a" + std::to_string (i) + "=\"\"";
        text += "/>";
    }
    return text + "</PARAMS>";
}

// Repeats one entry with the same id as often as fits. An entry takes 29 bytes and the closing tag
// 9, so the margin of 40 keeps the result below the given size.
std::string manyChildren (size_t bytes)
{
    std::string text = "<PARAMS programName=\"Dub Techno\">";
    while (text.size() + 40 < bytes)
        text += "<PARAM id=\"wet\" value=\"0.5\"/>";
    return text + "</PARAMS>";
}

// Times a single call, without warm-up or repetition.
double seconds (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// The text is a function so that a shape is built only when its turn comes; the largest takes over
// 100 MB.
struct Shape
{
    const char* name;
    std::function<std::string()> text;
};
} // namespace

int main (int argc, char** argv)
{
    // Declared first so that JUCE's message manager outlives every processor below.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String filter = argc > 1 ? argv[1] : "";

    std::string real;
    {
        QuarrickSpaceAudioProcessor p;
        p.setCurrentProgram (3);
        juce::MemoryBlock block;
        p.getStateInformation (block);
        // Strips the frame that JUCE's copyXmlToBinary puts round the text: 8 bytes of magic
        // number and length in front, one zero byte behind.
        real.assign (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
    }

    const std::vector<Shape> shapes {
        { "real state", [&] { return real; } },
        { "real state cut inside the root tag", [&] { return real.substr (0, 54); } },
        { "1,000 root attributes", [] { return stateWithRootAttributes (1000); } },
        { "2,000 root attributes", [] { return stateWithRootAttributes (2000); } },
        { "3,000 root attributes", [] { return stateWithRootAttributes (3000); } },
        { "100,000 root attributes", [] { return stateWithRootAttributes (100000); } },
        { "80,000 root attributes", [] { return stateWithRootAttributes (80000); } },
        { "elements of 1,024 attributes, 1 MB", [] { return fullElements(); } },
        { "nesting 1,000, closed", [] { return nestedState (1000, true); } },
        { "nesting 20,000, closed", [] { return nestedState (20000, true); } },
        { "nesting 30,000, closed", [] { return nestedState (30000, true); } },
        { "nesting 100,000 unclosed (300 KB)", [] { return nestedState (100000, false); } },
        { "nesting 1,000,000, closed", [] { return nestedState (1000000, true); } },
        { "1,000,000-byte attribute", [] { return stateWithHugeAttribute (1000000); } },
        { "100 MB attribute", [] { return stateWithHugeAttribute (100u << 20); } },
        { "1 MB of PARAM entries", [] { return manyChildren (1000000); } },
    };

    std::printf ("%-38s %8s %10s %10s %12s %10s\n", "shape", "KB", "load s", "adopted", "preset s", "save s");
    // Only picks a name that is not taken; the file comes into being with the first write below.
    const auto presetFile = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("quarrick-state-bench", ".xml", false);
    for (const auto& shape : shapes)
    {
        // An empty filter lets every shape through.
        if (filter.isNotEmpty() && ! juce::String (shape.name).containsIgnoreCase (filter))
            continue;
        // Text and block are built before the timers start, so their cost stays out of the
        // figures.
        const auto text = shape.text();
        const auto block = stateBlockOf (text);

        // A new processor for each shape, so that nothing an earlier shape left behind affects the
        // result.
        QuarrickSpaceAudioProcessor p;
        // Differs from program 3, from which the real state was taken. With the same program,
        // loading that state might change nothing and would then read as not adopted.
        p.setCurrentProgram (5);
        juce::MemoryBlock before, after;
        p.getStateInformation (before);
        const auto load = seconds ([&] { p.setStateInformation (block.getData(), (int) block.getSize()); });
        double save = 0.0;
        // This save serves twice: it is timed, and its bytes are compared with those from before
        // the load to tell whether the state was adopted. It also runs for rejected shapes, where
        // it times saving the unchanged state.
        save = seconds ([&] { p.getStateInformation (after); });
        const bool adopted = before != after;

        // Writes the bare text, without the binary frame, and before the timer starts.
        presetFile.replaceWithData (text.data(), text.size());
        // A second processor, so that the preset load does not start from what the state load left
        // in p.
        QuarrickSpaceAudioProcessor q;
        const auto preset = seconds ([&] { q.loadPresetFromFile (presetFile); });

        std::printf ("%-38s %8.1f %10.4f %10s %12.4f %10.4f\n", shape.name, (double) text.size() / 1024.0, load,
                     adopted ? "yes" : "no", preset, save);
        // Pushes the row out even when stdout is redirected. After a crash or hang, the culprit is
        // the shape following the last row.
        std::fflush (stdout);
    }
    presetFile.deleteFile();
    return 0;
}
