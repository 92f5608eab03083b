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
    const float rounded = (float) juce::roundToInt (ms * 10.0f) / 10.0f;
    if (std::abs (rounded - std::round (rounded)) < 0.05f)
        return juce::String (juce::roundToInt (rounded)) + " ms";
    return juce::String (rounded, 1) + " ms";
}

double leadingNumber (const juce::String& text) noexcept
{
    const auto utf8 = text.toStdString();
    const auto* s = utf8.c_str();
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };

    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n')
        ++s;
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
    if (digits == 0)
        return 0.0;

    bool exponentIsNegative = false;
    if (*s == 'e' || *s == 'E')
    {
        const auto* e = s + 1;
        exponentIsNegative = *e == '-';
        if (*e == '-' || *e == '+')
            ++e;
        if (isDigit (*e))
            for (s = e; isDigit (*s); ++s) {}
    }

    double value = 0.0;
    const auto result = std::from_chars (start, s, value);
    if (result.ec == std::errc::result_out_of_range)
        value = exponentIsNegative ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -value : value;
}

float valueFromText (const juce::String& text)
{
    return (float) leadingNumber (text);
}
} // namespace quarrick
