#include "DriveStage.h"

#include <cstring>
#include "FastMath.h"
#include "Simd.h"

// FastMath's eight-lane helpers used by the AVX2 kernel are compiled at the end of this file, past
// the header's own -Wpsabi silencing; they are always inlined, so no call crosses the ABI change.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace quarrick
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925;

    struct Shaper
    {
        float preGain, bias, offset, postGain;
    };

    namespace baseline
    {
        using V = fastmath::Float4;
        #include "DriveShaperKernel.h"
    } // namespace baseline

   #if QUARRICK_AVX2_KERNELS
    #pragma GCC push_options
    #pragma GCC target ("avx2")
    namespace avx2
    {
        using V = fastmath::Float8;
        #include "DriveShaperKernel.h"
    } // namespace avx2
    #pragma GCC pop_options
   #endif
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
    wideKernels = simd::useAvx2();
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
    auto* oversampled = oversampler.upsample (buffer.getArrayOfWritePointers(), numSamples);
    const Shaper shaper { preGain, bias, offset, postGain };
   #if QUARRICK_AVX2_KERNELS
    if (wideKernels)
        avx2::shape (oversampled, 4 * numSamples, shaper);
    else
   #endif
        baseline::shape (oversampled, 4 * numSamples, shaper);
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
