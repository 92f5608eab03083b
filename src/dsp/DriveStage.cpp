#include "DriveStage.h"

#include <cstring>
#include "FastMath.h"

namespace quarrick
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925;
} // namespace

void DriveStage::prepare (double sampleRate, int maxBlockSize)
{
    const auto rate = sampleRate > 1.0 ? sampleRate : 44100.0;
    const auto blockSize = (size_t) std::max (1, maxBlockSize);

    stereoOversampler.prepare ((int) blockSize);
    monoOversampler.prepare ((int) blockSize);

    const auto r = (float) std::exp (-twoPi * dcBlockerCornerHz / rate);
    for (auto& blocker : dcBlockers)
        blocker.r = r;

    driveSmoothed.reset (rate, rampSeconds);
    prepared = true;
    reset();
}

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

    const float drive = driveSmoothed.skip (numSamples);
    const float preGain = 1.0f + 2.5f * drive;
    const float bias = 0.18f * drive;
    const float postGain = 1.0f / (1.0f + 0.65f * drive);
    // Subtracting tanh(bias) keeps silence at exactly 0 despite the asymmetric curve.
    const float offset = fastmath::tanh (bias);

    auto& oversampler = numChannels == 1 ? monoOversampler : stereoOversampler;
    const auto upsampled = oversampler.upsample (buffer.getArrayOfWritePointers(), numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* data = upsampled[(size_t) ch];
        const auto numUpsampled = 2 * numSamples;
        int i = 0;
        for (; i + 4 <= numUpsampled; i += 4)
        {
            fastmath::Float4 x;
            std::memcpy (&x, data + i, sizeof x);
            x = (fastmath::tanh (preGain * x + bias) - offset) * postGain;
            std::memcpy (data + i, &x, sizeof x);
        }
        for (; i < numUpsampled; ++i)
            data[i] = (fastmath::tanh (preGain * data[i] + bias) - offset) * postGain;
    }
    oversampler.downsample (buffer.getArrayOfWritePointers(), numSamples);

    // The two channels' blockers are independent recurrences: run them side by side.
    auto* const* channels = buffer.getArrayOfWritePointers();
    if (numChannels == 2)
    {
        auto a = dcBlockers[0];
        auto b = dcBlockers[1];
        auto* left = channels[0];
        auto* right = channels[1];
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = left[i];
            const float y = x - a.previousInput + a.r * a.previousOutput;
            a.previousInput = x;
            a.previousOutput = y;
            left[i] = y;

            const float u = right[i];
            const float v = u - b.previousInput + b.r * b.previousOutput;
            b.previousInput = u;
            b.previousOutput = v;
            right[i] = v;
        }
        dcBlockers[0] = a;
        dcBlockers[1] = b;
        return;
    }

    auto blocker = dcBlockers[0];
    auto* data = channels[0];
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = data[i];
        const float y = x - blocker.previousInput + blocker.r * blocker.previousOutput;
        blocker.previousInput = x;
        blocker.previousOutput = y;
        data[i] = y;
    }
    dcBlockers[0] = blocker;
}
} // namespace quarrick
