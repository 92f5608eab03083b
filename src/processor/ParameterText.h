#pragma once

#include <juce_core/juce_core.h>
#include <optional>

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
/** The text as one decimal number (spaces aside; read as leadingNumber reads it), or nothing when
    anything else follows the number or there is none. */
std::optional<double> plainNumber (const juce::String& text) noexcept;
/** Whether the text starts with a decimal number for leadingNumber to read. */
bool hasLeadingNumber (const juce::String& text) noexcept;

// Typed text back to a plain value, the inverse of the texts above: the number is read in the unit
// the parameter shows, case and spaces aside; the parameter then snaps and clamps it. Text without
// a leading number gives 0.

/** "40 %", "40%" and "40" are 0.4. */
float percentFromText (const juce::String& text);
/** "9.5 kHz", "9.5k", "9500 Hz" and "9500" are 9500. */
float frequencyFromText (const juce::String& text);
/** "12.3 ms" and "12.3" are 12.3; "0.1 s" is 100. */
float millisecondsFromText (const juce::String& text);
/** The entry whose name the text spells, case and spaces aside ("1 bar", "1Bar"); -1 for none. */
int choiceFromText (const juce::StringArray& entries, const juce::String& text);
/** "on", "yes", "true" (true) and "off", "no", "false" (false), case and spaces aside; nothing for other text. */
std::optional<bool> switchWord (const juce::String& text);
/** "On", "yes", "true" or a non-zero whole number, case and spaces aside. */
bool switchFromText (const juce::String& text);
} // namespace quarrick
