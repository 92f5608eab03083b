#pragma once

#include <cmath>
#include <limits>

namespace quarrick
{
/** Writes count phases of a single-precision accumulator, phase += increment then less wrap once
    past wrap, to out, and returns the phase after them. The same floats as that loop gives. */
inline float accumulatePhase (float phase, float increment, float wrap, float* out, int count) noexcept
{
    // Within one binade each step rounds the increment to the same multiple of the binade's ulp,
    // unless it lies halfway between two: there the k-th phase is the first plus k such steps, exact
    // (k steps stay inside the binade, so k x step has fewer bits than a float).
    constexpr int digits = std::numeric_limits<float>::digits;
    int exponent = 0;
    const auto mantissa = std::frexp (phase, &exponent);
    const auto step = (phase + increment) - phase;
    const auto ulp = std::ldexp (1.0, exponent - digits);
    const auto halfwayOff = 2.0 * ((double) increment - (double) step);
    const auto end = phase + (float) count * step;
    if (mantissa > 0.0f && halfwayOff != ulp && halfwayOff != -ulp && end < std::ldexp (1.0f, exponent) && end <= wrap)
    {
        for (int k = 0; k < count; ++k)
            out[k] = phase + (float) k * step;
        return end;
    }

    for (int k = 0; k < count; ++k)
    {
        out[k] = phase;
        phase += increment;
        phase = phase > wrap ? phase - wrap : phase;
    }
    return phase;
}
} // namespace quarrick
