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
    // Never shut down: libFuzzer leaves through exit(), when JUCE's own statics may be gone first.
    static auto* juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>().release();
    juce::ignoreUnused (juce);
}

/** Restated acceptance rule: the text before the first zero byte is well-formed UTF-8 (complete
    sequences, shortest form, no surrogates, at most U+10FFFF). */
inline bool completeUtf8 (const uint8_t* bytes, size_t size)
{
    for (size_t i = 0; i < size && bytes[i] != 0;)
    {
        const auto b0 = bytes[i];
        if (b0 < 0x80)
        {
            ++i;
            continue;
        }
        const int extra = b0 >= 0xf5 ? -1 : b0 >= 0xf0 ? 3
                                        : b0 >= 0xe0   ? 2
                                        : b0 >= 0xc2   ? 1
                                                       : -1;
        if (extra < 0 || i + (size_t) extra >= size)
            return false;
        juce::uint32 codePoint = b0 & (0x3f >> extra);
        for (int k = 1; k <= extra; ++k)
        {
            const auto c = bytes[i + (size_t) k];
            if ((c & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (c & 0x3f);
        }
        const juce::uint32 smallest[] = { 0, 0x80, 0x800, 0x10000 };
        if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += 1 + (size_t) extra;
    }
    return true;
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
    {
        if (processor.getParameters()[i]->getValue() != fresh.getParameters()[i]->getValue())
            std::fprintf (stderr, "%s: %g before, %g after reloading\n%s\n", processor.getParameters()[i]->getName (64).toRawUTF8(),
                          (double) processor.getParameters()[i]->getValue(), (double) fresh.getParameters()[i]->getValue(),
                          juce::String::createStringFromData ((const char*) state.getData() + 8, (int) state.getSize() - 8).toRawUTF8());
        check (processor.getParameters()[i]->getValue() == fresh.getParameters()[i]->getValue(), "saved state reloads to the same values");
    }
    check (fresh.getCurrentProgramName() == processor.getCurrentProgramName(), "saved state reloads the program name");
}
} // namespace quarrick::fuzz
