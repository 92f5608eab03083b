#pragma once

#include <cstdio>
#include <cstdlib>
#include "processor/PluginProcessor.h"

namespace quarrick::fuzz
{
/** A failed check is a finding: say what broke, then abort so libFuzzer keeps the input. */
inline void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "FUZZ CHECK FAILED: %s\n", what);
        std::abort();
    }
}

/** The message manager that parameters and their timers expect, alive for the whole run. */
inline void initialiseJuce()
{
    static juce::ScopedJuceInitialiser_GUI juce;
}

inline juce::MemoryBlock savedState (QuarrickSpaceAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** Every parameter normalised within 0..1 and its plain value finite and inside its range. */
inline void checkEveryParameterInRange (QuarrickSpaceAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        check (ranged != nullptr, "every parameter has an ID and a range");

        const auto normalised = ranged->getValue();
        check (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f, "normalised value within 0..1");

        const auto& range = ranged->getNormalisableRange();
        const auto plain = processor.parameters.getRawParameterValue (ranged->getParameterID())->load();
        check (std::isfinite (plain) && plain >= range.start && plain <= range.end, "plain value inside the range");
    }

    const auto program = processor.getCurrentProgram();
    check (program >= 0 && program < processor.getNumPrograms(), "current program is a factory program");
}

/** An adopted state must survive saving and loading into a fresh instance unchanged. */
inline void checkStateReloadsTheSame (QuarrickSpaceAudioProcessor& processor)
{
    const auto state = savedState (processor);
    QuarrickSpaceAudioProcessor fresh;
    fresh.setStateInformation (state.getData(), (int) state.getSize());
    for (int i = 0; i < processor.getParameters().size(); ++i)
        check (processor.getParameters()[i]->getValue() == fresh.getParameters()[i]->getValue(), "saved state reloads to the same values");
    check (fresh.getCurrentProgramName() == processor.getCurrentProgramName(), "saved state reloads the program name");
}
} // namespace quarrick::fuzz
