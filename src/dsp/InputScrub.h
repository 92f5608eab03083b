#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#include <juce_audio_basics/juce_audio_basics.h>
#include "FastMath.h"

namespace quarrick
{
/** Zeroes the NaN and Inf samples among the first numSamples of every channel (one from the host
    would poison every filter, delay and envelope state for good) and returns the peak of the rest.
    Four samples at a time, and nothing is written unless something must be zeroed: a sleeping block
    costs little more than this scan. */
QUARRICK_VECTOR_INLINE float zeroNonFiniteAndMeasurePeak (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    using fastmath::Float4;
    using fastmath::Int4;
    constexpr float largest = std::numeric_limits<float>::max();
    auto peaks = Float4 {};
    auto allFinite = Int4 {} - 1;
    float peak = 0.0f;
    bool finiteTail = true;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* data = buffer.getReadPointer (ch);
        int i = 0;
        for (; i + 4 <= numSamples; i += 4)
        {
            Float4 x;
            std::memcpy (&x, data + i, sizeof x);
            const auto magnitude = fastmath::abs (x);
            const auto finite = magnitude <= largest; // false for NaN
            allFinite &= finite;
            peaks = fastmath::max (peaks, fastmath::select (finite, magnitude, Float4 {}));
        }
        for (; i < numSamples; ++i)
        {
            const auto magnitude = std::abs (data[i]);
            const bool finite = magnitude <= largest;
            finiteTail = finiteTail && finite;
            peak = std::max (peak, finite ? magnitude : 0.0f);
        }
    }

    if (! finiteTail || (allFinite[0] & allFinite[1] & allFinite[2] & allFinite[3]) == 0)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (auto *data = buffer.getWritePointer (ch), *end = data + numSamples; data != end; ++data)
                *data = std::abs (*data) <= largest ? *data : 0.0f;

    return std::max ({ peak, peaks[0], peaks[1], peaks[2], peaks[3] });
}
} // namespace quarrick
