#pragma once

#include <juce_dsp/juce_dsp.h>
#include "OnePole.h"

namespace quarrick
{
/** Saturating drive, run at twice the sample rate, followed by a 10 Hz DC blocker per channel. */
class DriveStage
{
public:
    DriveStage();

    /** Sizes the oversampler for blocks of up to maxBlockSize samples and sets the ramp length. */
    void prepare (double sampleRate, int maxBlockSize);
    /** Clears the oversampler's filters and the DC blocker memories. */
    void reset() noexcept;

    /** New target for the drive amount (0 to 1), reached over 20 ms. */
    void setDrive (float amount) noexcept;
    /** Sets the drive amount at once, without a ramp. */
    void snapDrive (float amount) noexcept;

    /** Processes the first numSamples of the first numChannels (1 or 2) in place. */
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

private:
    struct DcBlocker
    {
        float r = 0.999f, previousInput = 0.0f, previousOutput = 0.0f;
    };

    juce::dsp::Oversampling<float> oversampler;
    std::array<DcBlocker, 2> dcBlockers {};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> driveSmoothed;
    bool prepared = false;
};
} // namespace quarrick
