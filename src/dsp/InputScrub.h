#pragma once

#include <algorithm>
#include <limits>
#include <juce_audio_basics/juce_audio_basics.h>
#include "SimdBatch.h"

namespace quarrick
{
/** Zeroes the NaN and Inf samples among the first numSamples of every channel (one from the host
    would poison every filter, delay and envelope state for good) and returns the peak of the rest.
    Four samples at a time, and nothing is written unless something must be zeroed: a sleeping block
    costs little more than this scan. */
QUARRICK_SIMD_INLINE float zeroNonFiniteAndMeasurePeak (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    using Floats = simd::Floats<simd::Baseline>;
    constexpr float largest = std::numeric_limits<float>::max();
    auto peaks = Floats (0.0f);
    auto allFinite = Floats (0.0f) == Floats (0.0f);
    float peak = 0.0f;
    bool finiteTail = true;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* data = buffer.getReadPointer (ch);
        int i = 0;
        for (; i + 4 <= numSamples; i += 4)
        {
            const auto magnitude = xsimd::abs (Floats::load_unaligned (data + i));
            const auto finite = magnitude <= Floats (largest); // false for NaN
            allFinite = allFinite && finite;
            peaks = xsimd::max (peaks, xsimd::select (finite, magnitude, Floats (0.0f)));
        }
        for (; i < numSamples; ++i)
        {
            const auto magnitude = std::abs (data[i]);
            const bool finite = magnitude <= largest;
            finiteTail = finiteTail && finite;
            peak = std::max (peak, finite ? magnitude : 0.0f);
        }
    }

    if (! finiteTail || ! xsimd::all (allFinite))
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (auto *data = buffer.getWritePointer (ch), *end = data + numSamples; data != end; ++data)
                *data = std::abs (*data) <= largest ? *data : 0.0f;

    return std::max ({ peak, peaks.get (0), peaks.get (1), peaks.get (2), peaks.get (3) });
}
} // namespace quarrick
