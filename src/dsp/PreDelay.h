#pragma once

#include <juce_dsp/juce_dsp.h>

namespace quarrick
{
/** Short delay in front of the reverb; below one sample it crossfades into the delayed signal. */
class PreDelay
{
public:
    /** Sizes the line for 250 ms (plus 4 samples) and sets the 25 ms ramp. */
    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;

    /** New target in milliseconds, clamped to 0 ... 150. */
    void setDelayMs (float ms) noexcept;
    void snapDelayMs (float ms) noexcept;

    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

private:
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> delayMsSmoothed;
    double sampleRate = 44100.0;
};
} // namespace quarrick
