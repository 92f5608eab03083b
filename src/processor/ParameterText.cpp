#include "ParameterText.h"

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
} // namespace quarrick
