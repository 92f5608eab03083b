#pragma once

#include <algorithm>
#include <array>
#include <limits>
#include <juce_audio_basics/juce_audio_basics.h>
#include "dsp/simd/SimdBatch.h"

namespace quarrick
{
/** Zeroes the NaN and Inf samples among the first numSamples of every channel (one from the host
    would poison every filter, delay and envelope state for good) and returns the peak of the rest.
    A batch at a time, and nothing is written unless something must be zeroed: a sleeping block
    costs little more than this scan. */
inline float zeroNonFiniteAndMeasurePeak (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    using V = simd::Floats<simd::Baseline>;
    constexpr int width = (int) V::size;
    const auto largest = V (std::numeric_limits<float>::max());
    // Four running maxima: with one, every step waits for the step before.
    std::array<V, 4> peaks { V (0.0f), V (0.0f), V (0.0f), V (0.0f) };
    auto allFinite = V (0.0f) == V (0.0f);
    float peak = 0.0f;
    bool finiteTail = true;

    const auto scan = [&] (const float* data, V& running) noexcept {
        const auto magnitude = xsimd::abs (V::load_unaligned (data));
        const auto finite = magnitude <= largest; // false for NaN
        allFinite = allFinite & finite;
        running = xsimd::max (running, xsimd::select (finite, magnitude, V (0.0f)));
    };

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* data = buffer.getReadPointer (ch);
        int i = 0;
        for (; i + 4 * width <= numSamples; i += 4 * width)
            for (int k = 0; k < 4; ++k)
                scan (data + i + k * width, peaks[(size_t) k]);
        for (; i + width <= numSamples; i += width)
            scan (data + i, peaks[0]);
        for (; i < numSamples; ++i)
        {
            const auto magnitude = std::abs (data[i]);
            const bool finite = magnitude <= std::numeric_limits<float>::max();
            finiteTail = finiteTail && finite;
            peak = std::max (peak, finite ? magnitude : 0.0f);
        }
    }

    if (! finiteTail || ! xsimd::all (allFinite))
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (auto *data = buffer.getWritePointer (ch), *end = data + numSamples; data != end; ++data)
                *data = std::abs (*data) <= std::numeric_limits<float>::max() ? *data : 0.0f;

    alignas (16) std::array<float, width> lanes;
    xsimd::max (xsimd::max (peaks[0], peaks[1]), xsimd::max (peaks[2], peaks[3])).store_aligned (lanes.data());
    for (const auto lane : lanes)
        peak = std::max (peak, lane);
    return peak;
}
} // namespace quarrick
