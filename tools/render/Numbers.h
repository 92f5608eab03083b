#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <juce_core/juce_core.h>

namespace quarrick::render
{
/** The whole text as a finite decimal number (no unit, no trailing junk), independent of the locale. */
inline std::optional<double> parseNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return std::nullopt;

    const auto* begin = utf8.data() + (utf8.front() == '+' ? 1 : 0);
    const auto* end = utf8.data() + utf8.size();
    double value = 0.0;
    const auto [next, error] = std::from_chars (begin, end, value);
    if (error != std::errc() || next != end || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

/** Peak magnitude as dBFS text, "-inf" for silence. */
inline juce::String peakDbText (float peak)
{
    if (! (peak > 0.0f))
        return "-inf dBFS";
    return juce::String (20.0 * std::log10 ((double) peak), 1) + " dBFS";
}
} // namespace quarrick::render
