/*
 * Shapes the signal with a drive-dependent curve inside an oversampler, which is also handed the
 * DC blocker and, on request, a ducking detector with the dry signal. While the drive ramps, each
 * input sample gets its own shaper; once it rests, one cached shaper serves whole blocks. setDrive
 * merely sets a target, and the ramp advances as run takes samples. Until prepare has run, the
 * buffer is left untouched.
 */
#include "DriveStage.h"

#include <cstdint>
#include <cstring>

#include "dsp/kernels/DriveShaper.h"
#include "dsp/simd/Simd.h"

namespace quarrick
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925;

    // By bits, a NaN equals itself, so a NaN drive does not rebuild the shaper for every block; 0
    // and -0 count as different.
    bool sameBits (float a, float b) noexcept
    {
        std::uint32_t x = 0, y = 0;
        std::memcpy (&x, &a, sizeof x);
        std::memcpy (&y, &b, sizeof y);
        return x == y;
    }
} // namespace

void DriveStage::prepare (double sampleRate, int maxBlockSize)
{
    const auto rate = sampleRate > 1.0 ? sampleRate : 44100.0;
    // At least one entry, since run reads the ramp at n - 1.
    const auto blockSize = (size_t) std::max (1, maxBlockSize);

    stereoOversampler.prepare ((int) blockSize);
    monoOversampler.prepare ((int) blockSize);

    dcBlocker.r = (float) std::exp (-twoPi * dcBlockerCornerHz / rate);

    // Also ends a ramp in progress, landing it on its target.
    driveSmoothed.reset (rate, rampSeconds);
    driveRamp.assign (blockSize, 0.0f);
    wideKernels = simd::useAvx2();
    prepared = true;
    reset();
}

// Leaves the drive alone: called on its own, it lets a ramp in progress carry on.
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
    run (buffer, numChannels, numSamples, nullptr, nullptr);
}

void DriveStage::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, const float* dry,
                          DuckingDetector::Run& detector) noexcept
{
    // The samples the oversampler did not take: all of them without channels.
    for (int i = run (buffer, numChannels, numSamples, dry, &detector); i < numSamples; ++i)
        detector.step (i, dry[i]);
}

int DriveStage::run (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, const float* dry,
                     DuckingDetector::Run* detector) noexcept
{
    numChannels = std::min ({ numChannels, 2, buffer.getNumChannels() });
    // Returning 0 tells process that the detector has seen no samples; the drive ramp does not
    // advance either.
    if (! prepared || numChannels <= 0 || numSamples <= 0)
        return 0;

    auto& oversampler = numChannels == 1 ? monoOversampler : stereoOversampler;
    if (driveSmoothed.isSmoothing())
    {
        // Each input sample's four up-sampled values (two per channel) take that sample's drive;
        // the runs arrive in order, so a count of what has been seen finds the sample.
        const int n = std::min (numSamples, (int) driveRamp.size());
        for (int i = 0; i < n; ++i)
            driveRamp[(size_t) i] = driveSmoothed.getNextValue();
        // For blocks longer than the ramp buffer: with 600 samples and 512 entries, this moves the
        // ramp on by 88, and samples 512 to 599 hold entry 511.
        driveSmoothed.skip (numSamples - n);
        int position = 0;
        const auto* ramp = driveRamp.data();
        return oversampler.process (
            buffer.getArrayOfWritePointers(), numSamples, [&position, ramp, n] (float* samples, int count) noexcept {
                // position persists between calls, so each run must be whole groups of four to
                // stay on the right sample.
                for (int k = 0; k < count; k += 4, ++position)
                {
                    using V = simd::Floats<simd::Baseline>;
                    const auto shaper = DriveShaper::forDrive (ramp[std::min (position, n - 1)]);
                    for (int j = 0; j < 4; j += (int) V::size)
                        shaper (V::load_unaligned (samples + k + j)).store_unaligned (samples + k + j);
                }
            },
            dcBlocker, dry, detector);
    }

    // At rest one drive value serves the whole block.
    const auto target = driveSmoothed.getTargetValue();
    // restDrive records what restShaper was built from, so the two must change together.
    if (! sameBits (target, restDrive))
    {
        restShaper = DriveShaper::forDrive (target);
        restDrive = target;
    }
    const auto& shaper = restShaper;
    const bool wide = wideKernels;
    return oversampler.process (
        buffer.getArrayOfWritePointers(), numSamples, [&shaper, wide] (float* samples, int count) noexcept {
            simd::runKernel (wide, [&] (auto isa) { kernels::shapeDrive<decltype (isa)> (samples, count, shaper); });
        },
        dcBlocker, dry, detector);
}
} // namespace quarrick
