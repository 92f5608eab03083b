// What plug-in validators run in a host on JUCE's VST3 hosting: set several parameters and the
// host's own "Program" parameter within one period of the host's 60 Hz parameter timer, save the
// state, restore it, read the values back; the host's message loop runs after each step. JUCE's
// host hands the values to the edit controller on that timer in parameter order, the program last,
// so a knob set in the same period as the program may lose to it: what is checked is that what the
// host reads is what the plug-in plays and saves, whichever won.
#include <gtest/gtest.h>
#include "HostExpectations.h"
#include "HostSupport.h"
#include <iostream>

using namespace quarrick::host;

namespace
{
// Host order, as pluginParameters lists them.
constexpr std::array<const char*, 15> parameterIds { "wet", "drive", "width", "delaySync", "delayFeedback",
                                                     "delayMix", "lowcut", "highcut", "size", "damp",
                                                     "routing", "pingPong", "preDelay", "ducking", "killDry" };
constexpr int programParameterIndex = 16;
// A few periods of the host's parameter timer, as a validator waits between steps.
constexpr int messageLoopMs = 50;

/** The normalised value the plug-in's own texts give for a saved plain value, asked of the host. */
float normalisedFromPlain (juce::AudioProcessorParameter& parameter, const ListedParameter& listed, double plain)
{
    if (listed.steps > 0)
        return (float) (plain / (listed.steps - 1));
    const auto label = juce::String (listed.label);
    const auto text = label == "%" ? juce::String (plain * 100.0, 4) + " %" : juce::String (plain, 4) + " " + label;
    return parameter.getValueForText (text);
}

/** Differences between what the host reads and what a saved state holds; empty when they agree. */
juce::String differencesFromState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& hostState,
                                   const juce::String& programName, int programIndex)
{
    const auto saved = pluginStateFromVst3State (hostState);
    if (saved == nullptr)
        return "the state holds no plug-in state";

    juce::String differences;
    if (saved->getStringAttribute ("programName") != programName)
        differences << " programName=" << saved->getStringAttribute ("programName").quoted();

    for (size_t i = 0; i < parameterIds.size(); ++i)
    {
        auto& parameter = *instance.getParameters()[(int) i];
        const auto* entry = saved->getChildByAttribute ("id", parameterIds[i]);
        if (entry == nullptr)
        {
            differences << " " << parameterIds[i] << " missing";
            continue;
        }
        // A host may hold a value between a list's steps (VST3 rounds it to the nearest step) and
        // one between a knob's steps, which the plug-in snaps: what it shows must match.
        const auto& listed = pluginParameters[i];
        const auto expected = normalisedFromPlain (parameter, listed, entry->getDoubleAttribute ("value"));
        const auto agrees = listed.steps > 0 ? juce::roundToInt (parameter.getValue() * (float) (listed.steps - 1)) == juce::roundToInt (expected * (float) (listed.steps - 1))
                                             : std::abs (parameter.getValue() - expected) < 0.01f && displayText (parameter) == parameter.getText (expected, 1024);
        if (! agrees)
            differences << " " << listed.name << ": host " << parameter.getValue() << " (" << displayText (parameter)
                        << "), saved " << expected << " (" << entry->getStringAttribute ("value") << ")";
    }

    const auto programValue = instance.getParameters()[programParameterIndex]->getValue();
    if (std::abs (programValue * 7.0f - (float) programIndex) > 1.0e-3f)
        differences << " Program: host " << programValue * 7.0f << ", expected " << programIndex;
    return differences;
}

juce::MemoryBlock savedState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

/** Runs the host's message loop, then compares what the host reads with `expected`, or with a
    state saved now when it is empty. Values that agree only later (up to 2 s) count as late. */
juce::String differencesAfterMessageLoop (juce::AudioPluginInstance& instance, const juce::MemoryBlock& expected,
                                          const juce::String& programName, int programIndex, int& late)
{
    const auto differences = [&] {
        return differencesFromState (instance, expected.isEmpty() ? savedState (instance) : expected, programName, programIndex);
    };
    pumpMessages (messageLoopMs);
    auto found = differences();
    if (found.isEmpty())
        return found;
    for (int attempt = 0; attempt < 80 && found.isNotEmpty(); ++attempt)
    {
        pumpMessages (25);
        found = differences();
    }
    late += found.isEmpty() ? 1 : 0;
    return found;
}
} // namespace

TEST (Vst3Host, ReadsWhatPlaysAndIsSavedAfterKnobsAndAProgramInOneTimerPeriod)
{
    juce::Random random (22);
    int steps = 0, late = 0;
    for (const int program : { 3, 1, 5, 7, 2, 6, 4, 0 })
    {
        const auto& name = programTexts[(size_t) program].name;
        SCOPED_TRACE (name);
        auto plugin = loadVst3();
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);

        // Set: knobs, then the program, with no message loop in between.
        for (const auto* knob : { "Mix", "Room Size", "Routing", "Pre-Delay" })
            findParameter (*plugin, knob)->setValue (random.nextFloat());
        plugin->getParameters()[programParameterIndex]->setValue ((float) program / 7.0f);
        EXPECT_EQ (differencesAfterMessageLoop (*plugin, {}, name, program, late), "") << "after setting";

        // Save, and the host still reads what was saved.
        const auto state = savedState (*plugin);
        EXPECT_EQ (differencesAfterMessageLoop (*plugin, state, name, program, late), "") << "after saving";

        // Restore, over other values, and read back; saved again, it is the same state.
        for (int i = 0; i < (int) parameterIds.size(); ++i)
            plugin->getParameters()[i]->setValue (random.nextFloat());
        pumpMessages (messageLoopMs);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (differencesAfterMessageLoop (*plugin, state, name, program, late), "") << "after restoring";
        EXPECT_EQ (differencesFromState (*plugin, savedState (*plugin), name, program), "") << "saved after restoring";
        steps += 3;

        plugin->releaseResources();
    }
    // A figure, not a limit: how often the host read the right values only after more than one run
    // of its message loop (the plug-in's report reached it late).
    std::cout << "[ figure   ] the host read what plays only after " << messageLoopMs << " ms in " << late << " of " << steps << " steps\n";
}
