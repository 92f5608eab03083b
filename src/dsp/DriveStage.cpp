/*
 * Runs a block through oversampling, a tanh waveshaper and a DC blocker, in place. The same loop
 * is included once per instruction set, and prepare() decides which one process() uses. Until
 * prepare() has run, process() leaves the buffer untouched.
 */
#include "DriveStage.h"

#include <cstring>
#include "DriveShaper.h"
#include "Simd.h"

namespace quarrick
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925;

    namespace baseline
    {
        using V = fastmath::Float4;
        #include "DriveShaperKernel.h"
    } // namespace baseline

   #if QUARRICK_AVX2_KERNELS
    // The namespace keeps this shape() apart from the baseline one, which differs only in V.
    QUARRICK_BEGIN_AVX2
    namespace avx2
    {
        using V = fastmath::Float8;
        #include "DriveShaperKernel.h"
    } // namespace avx2
    QUARRICK_END_AVX2
   #endif
} // namespace

void DriveStage::prepare (double sampleRate, int maxBlockSize)
{
    // A rate of 1 or less, such as an unset 0, falls back to 44100, so the division below stays
    // valid.
    const auto rate = sampleRate > 1.0 ? sampleRate : 44100.0;
    const auto blockSize = (size_t) std::max (1, maxBlockSize);

    stereoOversampler.prepare ((int) blockSize);
    monoOversampler.prepare ((int) blockSize);

    // Pole radius of a one-pole filter: the closer to 1, the lower the corner relative to the
    // rate.
    dcBlocker.r = (float) std::exp (-twoPi * dcBlockerCornerHz / rate);

    driveSmoothed.reset (rate, rampSeconds);
    wideKernels = simd::useAvx2();
    prepared = true;
    reset();
}

void DriveStage::reset() noexcept
{
    stereoOversampler.reset();
    monoOversampler.reset();

    dcBlocker.reset();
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

    // One drive value serves the whole block.
    const auto shaper = DriveShaper::forDrive (driveSmoothed.skip (numSamples));
    auto& oversampler = numChannels == 1 ? monoOversampler : stereoOversampler;
    const bool wide = wideKernels;
    oversampler.process (buffer.getArrayOfWritePointers(), numSamples, [&shaper, wide] (float* samples, int count) noexcept
    {
       #if QUARRICK_AVX2_KERNELS
        if (wide)
            return avx2::shape (samples, count, shaper);
       #endif
        juce::ignoreUnused (wide);
        baseline::shape (samples, count, shaper);
    }, dcBlocker);
}
} // namespace quarrick
