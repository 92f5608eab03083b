#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quarrick
{
/** A host tempo on a transport that plays from sample 0. Header only: the renderer, the processor's
    listening tests and the host tests (with their own JUCE) share it. */
class TempoPlayHead final : public juce::AudioPlayHead
{
public:
    TempoPlayHead (double bpm, double sampleRateHz) noexcept : tempoBpm (bpm), rate (sampleRateHz) {}

    void setTimeInSamples (juce::int64 samples) noexcept { timeInSamples = samples; }
    void setBpm (double bpm) noexcept { tempoBpm = bpm; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const auto seconds = (double) timeInSamples / rate;
        info.setBpm (tempoBpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setTimeInSamples (timeInSamples);
        info.setTimeInSeconds (seconds);
        info.setPpqPosition (seconds * tempoBpm / 60.0);
        info.setIsPlaying (true);
        return info;
    }

private:
    double tempoBpm, rate;
    juce::int64 timeInSamples = 0;
};
} // namespace quarrick
