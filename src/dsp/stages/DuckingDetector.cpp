/*
 * Follows the level of the dry input and turns it into one gain per sample, which falls from 1 as
 * the input gets louder. A block goes through start(), which hands out a copy of the envelope
 * state, then step() for its samples in order, then finish(), which stores the envelope back. The
 * steps leave envelopes in duckGains and finish() overwrites them with gains, so the buffer holds
 * gains only after finish().
 */
#include "DuckingDetector.h"

#include <cmath>

namespace quarrick
{
namespace
{
    constexpr double rampSeconds = 0.02;
    constexpr double duckAttackSeconds = 0.005;
    constexpr double duckReleaseSeconds = 0.14;
} // namespace

void DuckingDetector::prepare (double sampleRate, int maxBlockSize)
{
    duckGains.assign ((size_t) std::max (1, maxBlockSize), 1.0f);
    duckRampRange.assign ((size_t) std::max (1, maxBlockSize), 0.0f);
    duckRampDepthDb.assign ((size_t) std::max (1, maxBlockSize), 0.0f);
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    duckingSmoothed.reset (rate, rampSeconds);
    // The envelope covers about 63 % of a step in the given time: at 48000 Hz the attack takes 240
    // samples, a coefficient of about 0.00416, and the release 6720.
    duckAttack = (float) (1.0 - std::exp (-1.0 / (duckAttackSeconds * rate)));
    duckRelease = (float) (1.0 - std::exp (-1.0 / (duckReleaseSeconds * rate)));
    reset();
}

void DuckingDetector::reset() noexcept
{
    duckEnvelope = 0.0f;
    detectedMinDb = 0.0f;
}

void DuckingDetector::snap (float ducking) noexcept
{
    duckingSmoothed.setCurrentAndTargetValue (std::clamp (ducking, 0.0f, 1.0f));
}

namespace
{
    struct Depth
    {
        float range, depthDb;
    };

    Depth depthFor (float ducking) noexcept
    {
        const auto depthDb = DuckingDetector::duckMaxDepthDb * ducking;
        // The range is what full ducking adds to a gain of 1. With ducking 1 the depth is -18 dB,
        // a factor of about 0.126, so the range is about -0.874.
        return { std::pow (10.0f, depthDb / 20.0f) - 1.0f, depthDb };
    }
} // namespace

DuckingDetector::Run DuckingDetector::start (float ducking, int numSamples) noexcept
{
    duckingSmoothed.setTargetValue (std::clamp (ducking, 0.0f, 1.0f));
    // At rest the depth stays put: its power is worked out again only when the value moves.
    const auto current = duckingSmoothed.getCurrentValue();
    // -0 and 0 compare equal, so the sign bit is checked too.
    if (! depthKnown || ! (current == depthFrom) || std::signbit (current) != std::signbit (depthFrom))
    {
        const auto depth = depthFor (current);
        range = depth.range;
        depthDb = depth.depthDb;
        depthFrom = current;
        depthKnown = true;
    }
    // Read before the loop below, which may end the ramp: finish() must still take this block's
    // depths from the arrays.
    ramping = duckingSmoothed.isSmoothing();
    if (ramping)
    {
        jassert (numSamples <= (int) duckRampRange.size());
        for (int i = 0; i < std::min (numSamples, (int) duckRampRange.size()); ++i)
        {
            const auto d = depthFor (duckingSmoothed.getNextValue());
            duckRampRange[(size_t) i] = d.range;
            duckRampDepthDb[(size_t) i] = d.depthDb;
        }
    }
    return { duckEnvelope, duckAttack, duckRelease, duckGains.data() };
}

void DuckingDetector::finish (const Run& advanced, int numSamples) noexcept
{
    duckEnvelope = advanced.envelope;
    numSamples = std::min (numSamples, (int) duckGains.size());

    // Each sample's gain from its envelope, and the block's deepest reduction: the sums of the
    // sample-by-sample form, with std::clamp and std::min as selects, four samples at a time.
    using Floats = simd::Floats<simd::Baseline>;
    constexpr int lanes = (int) Floats::size;
    auto* g = duckGains.data();
    const auto* rampRange = ramping ? duckRampRange.data() : nullptr;
    const auto* rampDepthDb = ramping ? duckRampDepthDb.data() : nullptr;
    const auto zero = Floats (0.0f), one = Floats (1.0f);
    auto minDb = zero;
    int i = 0;
    for (; i + lanes <= numSamples; i += lanes)
    {
        const auto r = ramping ? Floats::load_unaligned (rampRange + i) : Floats (range);
        const auto d = ramping ? Floats::load_unaligned (rampDepthDb + i) : Floats (depthDb);
        // An envelope of 0.1 gives (0.1 - 0.03) x 3.2 = 0.224 of the depth; with ducking 1 the
        // gain is 1 - 0.224 x 0.874, about 0.804.
        const auto a = (Floats::load_unaligned (g + i) - Floats (duckThreshold)) * Floats (duckSlope);
        const auto b = xsimd::select (a < zero, zero, a);
        const auto u = xsimd::select (one < b, one, b);
        (one + u * r).store_unaligned (g + i);
        // u x depth is -0 or 0 without ducking, which never replaces the starting 0.
        const auto v = u * d;
        minDb = xsimd::select (v < minDb, v, minDb);
    }
    float deepest = 0.0f;
    for (int lane = 0; lane < lanes; ++lane)
        deepest = std::min (deepest, minDb.get ((size_t) lane));
    // The samples that fill no whole vector: with four lanes, 10 samples take two vector passes
    // and two steps here.
    for (; i < numSamples; ++i)
    {
        const auto r = ramping ? rampRange[i] : range;
        const auto d = ramping ? rampDepthDb[i] : depthDb;
        const auto u = std::min (std::max ((g[i] - duckThreshold) * duckSlope, 0.0f), 1.0f);
        g[i] = 1.0f + u * r;
        deepest = std::min (deepest, u * d);
    }
    detectedMinDb = deepest;
}

void DuckingDetector::process (const juce::AudioBuffer<float>& host, int numSamples, float ducking) noexcept
{
    auto d = start (ducking, numSamples);
    const auto* dry = host.getNumChannels() > 0 ? host.getReadPointer (0) : nullptr;
    // step() does not check its index, so numSamples must not exceed capacity().
    for (int i = 0; i < numSamples; ++i)
        d.step (i, dry != nullptr ? dry[i] : 0.0f);
    finish (d, numSamples);
}
} // namespace quarrick
