/*
 * Saturates a buffer in place at twice the sample rate and then removes the constant offset this
 * creates. process draws one drive value per input sample from the ramp that setDrive and
 * snapDrive steer, shapes the upsampled signal, brings it back down and runs the DC blockers at
 * the original rate. Until prepare has been called, process leaves the buffer untouched.
 */
#include "DriveStage.h"

namespace quarrick::reference
{
namespace
{
    constexpr auto oversamplingFilter = juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR;
    constexpr size_t oversamplingExponent = 1; // one 2x stage
    constexpr double twoPi = 6.283185307179586476925;
} // namespace

// The last argument asks for a whole-sample latency, so the rounding in getLatencySamples loses
// nothing.
DriveStage::DriveStage()
    : stereoOversampler (2, oversamplingExponent, oversamplingFilter, false, true),
      monoOversampler (1, oversamplingExponent, oversamplingFilter, false, true)
{
}

void DriveStage::prepare (double sampleRate, int maxBlockSize)
{
    const auto rate = sampleRate > 1.0 ? sampleRate : 44100.0;
    const auto blockSize = (size_t) std::max (1, maxBlockSize);

    stereoOversampler.initProcessing (blockSize);
    monoOversampler.initProcessing (blockSize);

    // At 48 kHz this gives r = exp (-0.00131), about 0.9987.
    const auto r = (float) std::exp (-twoPi * dcBlockerCornerHz / rate);
    for (auto& blocker : dcBlockers)
        blocker.r = r;

    driveSmoothed.reset (rate, rampSeconds);
    prepared = true;
    reset();
}

// Leaves the drive ramp and the blockers' r alone; only the signal memories are cleared.
void DriveStage::reset() noexcept
{
    stereoOversampler.reset();
    monoOversampler.reset();

    for (auto& blocker : dcBlockers)
        blocker.previousInput = blocker.previousOutput = 0.0f;
}

void DriveStage::setDrive (float amount) noexcept
{
    driveSmoothed.setTargetValue (amount);
}

void DriveStage::snapDrive (float amount) noexcept
{
    driveSmoothed.setCurrentAndTargetValue (amount);
}

void DriveStage::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    numChannels = std::min ({ numChannels, 2, buffer.getNumChannels() });
    if (! prepared || numChannels <= 0 || numSamples <= 0)
        return;

    // Each sample takes its own value of the drive ramp.
    auto& oversampler = numChannels == 1 ? monoOversampler : stereoOversampler;
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) numChannels, (size_t) numSamples);

    driveValues.resize ((size_t) numSamples); // grows once to the largest block; a test, not the audio path
    for (auto& d : driveValues)
        d = driveSmoothed.getNextValue();

    auto upsampled = oversampler.processSamplesUp (block);
    for (size_t ch = 0; ch < upsampled.getNumChannels(); ++ch)
    {
        auto* data = upsampled.getChannelPointer (ch);
        for (size_t i = 0; i < upsampled.getNumSamples(); ++i)
        {
            // Two upsampled samples share one drive value: samples 6 and 7 both use entry 3.
            const float drive = driveValues[i / 2];
            // Drive 0 gives gains of 1 and no bias, a plain tanh. Drive 1 gives a pre-gain of 3.5,
            // a bias of 0.18 and a post-gain of about 0.61.
            const float preGain = 1.0f + 2.5f * drive;
            const float bias = 0.18f * drive;
            const float postGain = 1.0f / (1.0f + 0.65f * drive);
            // Subtracting tanh(bias) keeps silence at exactly 0 despite the asymmetric curve.
            const float offset = std::tanh (bias);
            data[i] = (std::tanh (preGain * data[i] + bias) - offset) * postGain;
        }
    }
    oversampler.processSamplesDown (block);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& blocker = dcBlockers[(size_t) ch];
        auto* data = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = data[i];
            // For a constant input the difference is 0, so the output fades by the factor r per
            // sample.
            const float y = x - blocker.previousInput + blocker.r * blocker.previousOutput;
            blocker.previousInput = x;
            blocker.previousOutput = y;
            data[i] = y;
        }
    }
}
} // namespace quarrick::reference
