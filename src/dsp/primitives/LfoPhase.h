#pragma once

#include <cstdint>
#include <cstring>

namespace quarrick
{
namespace detail
{
    inline std::uint32_t asBits (float x) noexcept
    {
        std::uint32_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    }

    inline float fromBits (std::uint32_t b) noexcept
    {
        float x;
        std::memcpy (&x, &b, sizeof x);
        return x;
    }
} // namespace detail

/** Writes count phases of a single-precision accumulator, phase += increment then less wrap once
    past wrap, to out, and returns the phase after them. The same floats as that loop gives. */
inline float accumulatePhase (float phase, float increment, float wrap, float* out, int count) noexcept
{
    // Within one binade each step rounds the increment to the same multiple of the binade's ulp,
    // unless it lies halfway between two: there the k-th phase is the first plus k such steps, exact
    // (k steps stay inside the binade, so k x step has fewer bits than a float).
    using detail::asBits, detail::fromBits;
    const auto bits = asBits (phase);
    const auto biased = bits >> 23; // a positive float's exponent field
    const auto step = (phase + increment) - phase;
    const auto end = phase + (float) count * step;
    if (bits < 0x7f800000u && biased > 24u)
    {
        const auto binadeEnd = fromBits ((biased + 1u) << 23);
        const auto ulp = (double) fromBits ((biased - 23u) << 23);
        const auto halfwayOff = 2.0 * ((double) increment - (double) step);
        if (halfwayOff != ulp && halfwayOff != -ulp && end < binadeEnd && end <= wrap)
        {
            for (int k = 0; k < count; ++k)
                out[k] = phase + (float) k * step;
            return end;
        }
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
