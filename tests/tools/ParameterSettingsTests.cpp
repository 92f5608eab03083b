/*
 * Turns setting and program texts into changes on a QuarrickSpaceAudioProcessor and checks the
 * result. Tables of texts go through applySetting or applyProgram, which answer with an empty
 * string on success and a message on refusal. After a success the value is read back from the
 * processor; after a refusal the processor must be as it was. A new processor per row keeps one
 * row's change out of the next.
 */
#include <gtest/gtest.h>
#include "processor/PluginProcessor.h"
#include "render/ParameterSettings.h"

using namespace quarrick::render;

namespace
{
// Reads the value in the parameter's own unit (Hz, ms, choice index), not the 0 to 1 a host sees.
// The lookup needs the exact ID and gives null for an unknown one.
float plainValue (QuarrickSpaceAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}
} // namespace

TEST (RenderParameterSettings, AcceptsPlainValuesAndDisplayTexts)
{
    struct Case
    {
        const char* id;
        const char* text;
        float expected;
    };
    // A percentage is divided by 100, while k and s multiply by 1000: 9.5k gives 9500 Hz and
    // 0.0123s gives 12.3 ms. Choices end up as their index, so 1/8 is 3 in the list that starts
    // 1/64, 1/32, 1/16.
    const Case cases[] = {
        { "wet", "0.4", 0.4f },
        { "wet", "40%", 0.4f },
        { "wet", "40 %", 0.4f },
        { "delayFeedback", "0.9", 0.9f },
        { "delayFeedback", "90%", 0.9f },
        { "lowcut", "120", 120.0f },
        { "lowcut", "120 Hz", 120.0f },
        { "highcut", "9.5kHz", 9500.0f },
        { "highcut", "9.5 khz", 9500.0f },
        { "highcut", "20000", 20000.0f },
        { "highcut", "9.5k", 9500.0f },
        { "highcut", "9.5 K", 9500.0f },
        { "lowcut", "0.25k", 250.0f },
        { "preDelay", "0.1 s", 100.0f },
        { "preDelay", "0.0123s", 12.3f },
        { "preDelay", "18", 18.0f },
        { "preDelay", "12.34 ms", 12.3f }, // snapped to the 0.1 ms step
        { "routing", "Parallel", 1.0f },
        { "routing", "serial", 0.0f },
        { "routing", "1", 1.0f },
        { "delaySync", "1/8", 3.0f },
        { "delaySync", "2 Bars", 7.0f },
        { "delaySync", "2bars", 7.0f },
        { "delaySync", "0", 0.0f },
        { "pingPong", "on", 1.0f },
        { "pingPong", "off", 0.0f },
        { "killDry", "true", 1.0f },
        { "killDry", "1", 1.0f },
        { "predelay", "25", 25.0f }, // an ID in another letter case is still found
    };

    for (const auto& c : cases)
    {
        QuarrickSpaceAudioProcessor p;
        const auto error = applySetting (p, c.id, c.text);
        EXPECT_TRUE (error.isEmpty()) << c.id << "=" << c.text << ": " << error;
        const auto* id = juce::String (c.id) == "predelay" ? "preDelay" : c.id;
        // The tolerance absorbs float rounding but not a missed snap: 12.34 ms left as it is would
        // be 0.04 away from 12.3.
        EXPECT_NEAR (plainValue (p, id), c.expected, 1.0e-3f) << c.id << "=" << c.text;
    }
}

TEST (RenderParameterSettings, RejectsValuesItCannotTakeAndChangesNothing)
{
    struct Case
    {
        const char* id;
        const char* text;
        const char* messagePart;
    };
    // Limits apply after the unit is converted: 0.2 s is 200 ms, above 150, and 95% is 0.95, above
    // 0.9. A bare 50 for wet is not taken as a percentage.
    const Case cases[] = {
        { "colour", "0.5", "unknown parameter \"colour\"" },
        { "wet", "50", "from 0 to 1 (or 0% to 100%)" },
        { "wet", "-0.1", "from 0 to 1" },
        { "delayFeedback", "95%", "0% to 90%" },
        { "lowcut", "10", "from 20 to 1000 Hz" },
        { "highcut", "25kHz", "from 1000 to 20000 Hz" },
        { "lowcut", "120 ms", "not set in ms" },
        { "wet", "0.4 Hz", "not set in Hz" },
        { "wet", "9.5k", "not set in k" },
        { "lowcut", "0.1 s", "not set in s" },
        { "highcut", "25k", "from 1000 to 20000 Hz" },
        { "preDelay", "0.2 s", "from 0 to 150 ms" },
        { "highcut", "k", "needs a number (in Hz)" },
        { "preDelay", "fast s", "needs a number (in ms)" },
        { "wet", "lots", "needs a number" },
        { "wet", "", "needs a number" },
        { "preDelay", "151", "from 0 to 150 ms" },
        { "routing", "Diagonal", "\"Serial\", 1 \"Parallel\"" },
        { "routing", "2", "must be one of" },
        { "delaySync", "1/3", "must be one of" },
        { "pingPong", "maybe", "use on or off" },
    };

    for (const auto& c : cases)
    {
        QuarrickSpaceAudioProcessor p;
        QuarrickSpaceAudioProcessor fresh;
        const auto error = applySetting (p, c.id, c.text);
        EXPECT_TRUE (error.contains (c.messagePart)) << c.id << "=" << c.text << " -> " << error;
        // Goes through the whole parameter list, so a refused setting that moved a different
        // parameter fails too.
        for (auto* param : p.getParameters())
            EXPECT_EQ (param->getValue(), fresh.getParameters()[param->getParameterIndex()]->getValue())
                << c.id << "=" << c.text << " changed " << param->getName (50);
    }
}

TEST (RenderParameterSettings, FindsProgramsByIndexOrName)
{
    struct Case
    {
        const char* text;
        int expected; // -1: rejected
    };
    // Spaces and letter case don't matter in a name, but it must be complete: "Space" is refused
    // although "Space Echo" exists. 1.5 must not be cut down to program 1, and 8 is one past the
    // last index.
    const Case cases[] = {
        { "0", 0 },
        { "7", 7 },
        { "Space Echo", 1 },
        { "space echo", 1 },
        { "DUB TECHNO", 3 },
        { "InfiniteDrift", 7 },
        { "8", -1 },
        { "-1", -1 },
        { "1.5", -1 },
        { "Space", -1 },
        { "", -1 },
    };

    for (const auto& c : cases)
    {
        QuarrickSpaceAudioProcessor p;
        const auto error = applyProgram (p, c.text);
        if (c.expected < 0)
        {
            EXPECT_TRUE (error.contains ("unknown program")) << c.text;
            EXPECT_TRUE (error.contains ("7 \"Infinite Drift\"")) << "the message lists the programs: " << error;
            EXPECT_EQ (p.getCurrentProgramName(), "Default");
        }
        else
        {
            EXPECT_TRUE (error.isEmpty()) << c.text << ": " << error;
            EXPECT_EQ (p.getCurrentProgram(), c.expected) << c.text;
        }
    }

    // The index alone would not show that the program's values arrived, so two of them are read
    // back.
    QuarrickSpaceAudioProcessor p;
    ASSERT_TRUE (applyProgram (p, "Massive Space").isEmpty());
    EXPECT_FLOAT_EQ (plainValue (p, "size"), 0.92f);
    EXPECT_FLOAT_EQ (plainValue (p, "routing"), 1.0f);
}

// "--set" is one more way a NaN could reach a parameter: no text that is not a finite number sets any.
TEST (RenderParameterSettings, RefusesEveryNonFiniteValueForEveryParameter)
{
    QuarrickSpaceAudioProcessor reference;
    for (auto* parameter : reference.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        // 1e999 looks like an ordinary number but overflows a double to infinity. The texts with a
        // unit check that the number is still tested once its suffix is off.
        for (const char* text : { "nan", "-nan", "NaN", "inf", "-inf", "infinity", "1e999", "-1e999", "nan%", "inf Hz", "nan ms" })
        {
            QuarrickSpaceAudioProcessor p;
            // Starting from a program lets a refusal that resets a parameter to its default show
            // up wherever the two differ.
            p.applyFactoryProgram (1);
            const auto before = p.parameters.copyState().toXmlString();
            EXPECT_TRUE (applySetting (p, id, text).isNotEmpty()) << id << "=" << text;
            EXPECT_EQ (p.parameters.copyState().toXmlString(), before) << id << "=" << text;
        }
    }
}
