#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace quarrick::render
{
/** A few seconds of stereo music made in code, the same at every run: plucked notes, a kick and a
    snare, then a sustained chord that ends in silence so the effect's tail can be heard. The notes
    follow 120 BPM; the timing in seconds is the same at every sample rate. */
juce::AudioBuffer<float> makeDemoSignal (double sampleRateHz);

inline constexpr double demoLengthSeconds = 6.0;
} // namespace quarrick::render
