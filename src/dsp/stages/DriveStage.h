#pragma once

#include <array>
#include <vector>
#include <juce_dsp/juce_dsp.h>
#include "dsp/kernels/DriveShaper.h"
#include "HalfBandOversampler.h"

namespace quarrick
{
/** Saturating drive, run at twice the sample rate, followed by a 10 Hz DC blocker per channel. */
class DriveStage
{
public:
    static constexpr double rampSeconds = 0.02;
    static constexpr double dcBlockerCornerHz = 10.0;

    /** Sizes the oversampler for blocks of up to maxBlockSize samples, sets the ramp length and resets. */
    void prepare (double sampleRate, int maxBlockSize);
    /** Clears the oversampler's filters and the DC blocker memories. */
    void reset() noexcept;

    /** New target for the drive amount (0 to 1), reached over 20 ms. */
    void setDrive (float amount) noexcept;
    /** Sets the drive amount at once, without a ramp. */
    void snapDrive (float amount) noexcept;

    /** Processes the first numSamples of the first numChannels (1 or 2) in place. While the drive
        ramps, each sample takes its own value of the ramp. */
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    /** process(), stepping the ducking detector through the same numSamples of dry (the host's
        channel 0) in the slack of the oversampler's recurrences. */
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, const float* dry, DuckingDetector::Run& detector) noexcept;

    /** The wet path's delay through the oversampling filters, in whole samples. */
    int getLatencySamples() const noexcept { return juce::roundToInt (stereoOversampler.getLatencySamples()); }

private:
    /** Returns the samples the oversampler took. */
    int run (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, const float* dry, DuckingDetector::Run* detector) noexcept;

    // A mono block goes through its own one-channel oversampler: the stereo one expects both channels.
    HalfBandOversampler stereoOversampler { 2 }, monoOversampler { 1 };
    HalfBandOversampler::DcBlocker dcBlocker;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> driveSmoothed;
    std::vector<float> driveRamp;
    // The shaper for the resting drive, rebuilt only when that value changes (compared bit for bit).
    DriveShaper restShaper;
    float restDrive = 0.0f;
    bool prepared = false, wideKernels = false;
};
} // namespace quarrick
