#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quarrick::render
{
/** Applies a factory program by index ("3") or name (any letter case). Returns an error message or "". */
juce::String applyProgram (juce::AudioProcessor& processor, const juce::String& nameOrIndex);

/** Sets one parameter from a plain value in its unit or from its text ("40%", "9.5 kHz", "Parallel", "on").
    Returns an error message or "", and leaves the parameter as it was on error. */
juce::String applySetting (juce::AudioProcessor& processor, const juce::String& id, const juce::String& value);

/** For --help: every parameter with its ID, name, range and unit or choices, and default. */
juce::String parameterHelp (juce::AudioProcessor& processor);

/** The plain value that text stands for, or an error message. */
struct PlainValue
{
    float value = 0.0f;
    juce::String error;
};
PlainValue parsePlainValue (const juce::RangedAudioParameter& parameter, const juce::String& text);
} // namespace quarrick::render
