#pragma once

#include <algorithm>
#include <cmath>

namespace quarrick
{
/** y = gain * x + pole * state; state = y. A one-pole low-pass when gain = 1 - pole. */
struct OnePole
{
    float gain = 1.0f;
    float pole = 0.0f;
    float state = 0.0f;

    /** Low-pass corner; the rate falls back to 44100 when it is not above 1, the corner is limited to 0.49 x rate. */
    void setLowpassCorner (float cornerHz, double sampleRate) noexcept
    {
        const auto rate = sampleRate > 1.0 ? sampleRate : 44100.0;
        const auto f = std::min (0.49 * rate, (double) cornerHz);
        pole = (float) std::exp (-2.0 * 3.14159265358979323846 * f / rate);
        gain = 1.0f - pole;
    }

    float process (float x) noexcept
    {
        state = gain * x + pole * state;
        return state;
    }

    void reset() noexcept { state = 0.0f; }
};
} // namespace quarrick
