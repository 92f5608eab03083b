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
} // namespace quarrick
