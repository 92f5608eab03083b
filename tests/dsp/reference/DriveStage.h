#pragma once

#include <array>
#include <vector>
#include <juce_dsp/juce_dsp.h>

namespace quarrick::reference
{
/** Saturating drive, run at twice the sample rate, followed by a 10 Hz DC blocker per channel. */
class DriveStage
{
public:
    static constexpr double rampSeconds = 0.02;
    static constexpr double dcBlockerCornerHz = 10.0;

    DriveStage();

    /** Sizes the oversampler for blocks of up to maxBlockSize samples, sets the ramp length and resets. */
    void prepare (double sampleRate, int maxBlockSize);
    /** Clears the oversampler's filters and the DC blocker memories. */
    void reset() noexcept;

    /** New target for the drive amount (0 to 1), reached over 20 ms. */
    void setDrive (float amount) noexcept;
    /** Sets the drive amount at once, without a ramp. */
    void snapDrive (float amount) noexcept;

    /** Processes the first numSamples of the first numChannels (1 or 2) in place.
        The drive ramp advances by the whole block; one drive value serves the block. */
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    /** The wet path's delay through the oversampling filters, in whole samples. */
    int getLatencySamples() const noexcept { return juce::roundToInt (stereoOversampler.getLatencyInSamples()); }

private:
    struct DcBlocker
    {
        float r = 0.999f, previousInput = 0.0f, previousOutput = 0.0f;
    };

    // A mono block goes through its own one-channel oversampler: the stereo one expects both channels.
    juce::dsp::Oversampling<float> stereoOversampler, monoOversampler;
    std::array<DcBlocker, 2> dcBlockers {};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> driveSmoothed;
    std::vector<float> driveValues;
    bool prepared = false;
};
} // namespace quarrick::reference
