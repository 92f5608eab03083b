#pragma once

#include <juce_core/juce_core.h>

namespace quarrick
{
/** "30 %": the value as a whole percentage. */
juce::String percentText (float value);
/** "999 Hz" below 1 kHz, "12.5 kHz" from there. */
juce::String frequencyText (float hertz);
/** "0 ms", "12.5 ms": one decimal unless the value is whole. */
juce::String millisecondsText (float ms);
/** The decimal number at the start of the text (after spaces), as JUCE's getDoubleValue reads it,
    but without its integer overflow on long exponents and with no "nan" or "inf": text without a
    number gives 0, a number too large for a double gives an infinity of its sign. */
double leadingNumber (const juce::String& text) noexcept;
/** Typed text to a plain value: the leading number (the parameter then snaps and clamps it). */
float valueFromText (const juce::String& text);
} // namespace quarrick
