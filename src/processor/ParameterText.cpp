/*
 * Turns parameter values into display text, and typed or stored text back into values. The
 * functions that read numbers share one scanner, splitLeadingNumber, which yields the value, the
 * unit behind it and whether there was a number at all; its callers then decide what the unit
 * means. Choices and switches are compared as words, with case and outer spaces evened out first.
 * Nothing here keeps state between calls.
 */
#include "ParameterText.h"
#include <charconv>
#include <limits>

namespace quarrick
{
juce::String percentText (float value)
{
    return juce::String (juce::roundToInt (value * 100.0f)) + " %";
}

juce::String frequencyText (float hertz)
{
    if (hertz >= 1000.0f)
        return juce::String (hertz / 1000.0f, 1) + " kHz";
    return juce::String (juce::roundToInt (hertz)) + " Hz";
}

juce::String millisecondsText (float ms)
{
    // Rounding to a tenth comes first so that the test for a whole number sees what would be
    // printed: 11.96 becomes 12.0 and shows as "12 ms", while 12.34 becomes 12.3 and keeps its
    // decimal.
    const float rounded = (float) juce::roundToInt (ms * 10.0f) / 10.0f;
    if (std::abs (rounded - std::round (rounded)) < 0.05f)
        return juce::String (juce::roundToInt (rounded)) + " ms";
    return juce::String (rounded, 1) + " ms";
}

namespace
{
    struct Number
    {
        double value = 0.0;
        juce::String unit; // what follows the number, without spaces, in lower case
        bool found = false;
    };

    /** The leading number of the text and what follows it; the value is 0 when there is none. */
    Number splitLeadingNumber (const juce::String& text) noexcept
    {
        const auto utf8 = text.toStdString();
        const auto* s = utf8.c_str();
        const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };

        while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n')
            ++s;
        // The sign is taken off here and put back after the conversion, because from_chars does
        // not accept a leading plus.
        const bool negative = *s == '-';
        if (*s == '-' || *s == '+')
            ++s;

        const auto* start = s;
        int digits = 0;
        for (; isDigit (*s); ++s)
            ++digits;
        if (*s == '.')
            for (++s; isDigit (*s); ++s)
                ++digits;
        // Digits on both sides of the point count together, so ".5" and "5." are numbers while "-"
        // and "." are not.
        if (digits == 0)
            return {};

        bool exponentIsNegative = false;
        if (*s == 'e' || *s == 'E')
        {
            const auto* e = s + 1;
            exponentIsNegative = *e == '-';
            if (*e == '-' || *e == '+')
                ++e;
            // The e belongs to the number only when a digit follows it. Otherwise s stays where it
            // was, and "3em" reads as 3 with the unit "em".
            if (isDigit (*e))
                for (s = e; isDigit (*s); ++s)
                {}
        }

        Number number;
        number.found = true;
        const auto result = std::from_chars (start, s, number.value);
        // from_chars leaves the value untouched when the result is out of range, so it is set
        // here: 1e999 gives infinity, 1e-999 gives 0.
        if (result.ec == std::errc::result_out_of_range)
            number.value = exponentIsNegative ? 0.0 : std::numeric_limits<double>::infinity();
        if (negative)
            number.value = -number.value;
        // Read byte by byte: JUCE's UTF-8 reader, restarted on a tail such as an overlong
        // sequence, sizes the copy wrongly and writes past it. Every unit we know is ASCII.
        std::string unit;
        for (; *s != 0; ++s)
        {
            const auto c = (unsigned char) *s;
            if (c >= 0x80)
                return number; // no unit we know: the plain number
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                unit += (char) (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        number.unit = juce::String (unit);
        return number;
    }

    juce::String withoutSpaces (const juce::String& text) { return text.removeCharacters (" \t\r\n"); }
} // namespace

double leadingNumber (const juce::String& text) noexcept
{
    return splitLeadingNumber (text).value;
}

std::optional<double> plainNumber (const juce::String& text) noexcept
{
    const auto number = splitLeadingNumber (text);
    if (! number.found || number.unit.isNotEmpty())
        return std::nullopt;
    return number.value;
}

bool hasLeadingNumber (const juce::String& text) noexcept
{
    return splitLeadingNumber (text).found;
}

float percentFromText (const juce::String& text)
{
    return (float) (splitLeadingNumber (text).value / 100.0);
}

float frequencyFromText (const juce::String& text)
{
    const auto number = splitLeadingNumber (text);
    const bool kilohertz = number.unit == "khz" || number.unit == "k";
    return (float) (kilohertz ? number.value * 1000.0 : number.value);
}

float millisecondsFromText (const juce::String& text)
{
    const auto number = splitLeadingNumber (text);
    const bool seconds = number.unit == "s";
    return (float) (seconds ? number.value * 1000.0 : number.value);
}

int choiceFromText (const juce::StringArray& entries, const juce::String& text)
{
    // Inner spaces go as well, on both sides of the comparison, and the first matching entry wins.
    const auto typed = withoutSpaces (text);
    for (int i = 0; i < entries.size(); ++i)
        if (withoutSpaces (entries[i]).equalsIgnoreCase (typed))
            return i;
    return -1;
}

std::optional<bool> switchWord (const juce::String& text)
{
    const auto typed = text.trim().toLowerCase();
    if (typed == "on" || typed == "yes" || typed == "true")
        return true;
    if (typed == "off" || typed == "no" || typed == "false")
        return false;
    return std::nullopt;
}

bool switchFromText (const juce::String& text)
{
    // Words are tried first because getIntValue would read "on" as 0, which means off.
    if (const auto word = switchWord (text))
        return *word;
    return text.trim().getIntValue() != 0;
}
} // namespace quarrick
