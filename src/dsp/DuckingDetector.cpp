/*
 * Follows the envelope of the dry input and turns it into one ducking gain per sample. start
 * copies the envelope and coefficients into a Run, the Run's step fills the gains, and keep writes
 * its envelope and deepest reduction back. Until keep is called the detector still holds the
 * previous block's envelope, so each Run has to be handed back before the next start.
 */
#include "DuckingDetector.h"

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
    // One-pole coefficients from time constants: at 48 kHz the attack is 1 - exp (-1 / 240), about
    // 0.0042 per sample.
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

DuckingDetector::Run DuckingDetector::start (float ducking, int numSamples) noexcept
{
    duckingSmoothed.setTargetValue (std::clamp (ducking, 0.0f, 1.0f));
    Run d { duckEnvelope, duckAttack, duckRelease, 0.0f, 0.0f, duckGains.data() };
    d.setDepth (duckingSmoothed.getCurrentValue());
    // setDepth costs a power function, so it runs per sample only while the depth ramps. A settled
    // depth leaves rampRange null and one range serves the whole block.
    if (duckingSmoothed.isSmoothing())
    {
        jassert (numSamples <= (int) duckRampRange.size());
        auto ramp = d;
        for (int i = 0; i < std::min (numSamples, (int) duckRampRange.size()); ++i)
        {
            ramp.setDepth (duckingSmoothed.getNextValue());
            duckRampRange[(size_t) i] = ramp.range;
            duckRampDepthDb[(size_t) i] = ramp.depthDb;
        }
        d.rampRange = duckRampRange.data();
        d.rampDepthDb = duckRampDepthDb.data();
    }
    return d;
}

void DuckingDetector::keep (const Run& advanced) noexcept
{
    duckEnvelope = advanced.envelope;
    detectedMinDb = advanced.minDb;
}

void DuckingDetector::process (const juce::AudioBuffer<float>& host, int numSamples, float ducking) noexcept
{
    auto d = start (ducking, numSamples);
    const auto* dry = host.getNumChannels() > 0 ? host.getReadPointer (0) : nullptr;
    for (int i = 0; i < numSamples; ++i)
        d.rampRange != nullptr ? d.step<true> (i, dry != nullptr ? dry[i] : 0.0f) : d.step (i, dry != nullptr ? dry[i] : 0.0f);
    keep (d);
}
} // namespace quarrick
