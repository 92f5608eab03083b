/*
 * Sets up and glides the coefficients of a two-channel state-variable filter, whose per-sample
 * sums are in the header. A new cut-off becomes a target for g, and glide() turns the way there
 * into per-sample g and h, chunk by chunk. prepare() has to come before the first cut-off, since g
 * and the upper limit depend on the sample rate.
 */
#include "CutFilter.h"

namespace quarrick
{
namespace
{
    constexpr float filterResonance = 0.707f;
    constexpr float changeThreshold = 1.0e-6f;
    // The filter turns unstable at Nyquist; the engine's one-pole filters use the same limit.
    constexpr double maxCutoffRatio = 0.49;
    constexpr double glideSeconds = 0.02;
} // namespace

CutFilter::CutFilter (juce::dsp::StateVariableTPTFilterType filterType) : type (filterType) {}

void CutFilter::prepare (double rate, int)
{
    sampleRate = rate;
    gSmoothed.reset (rate, glideSeconds);
    updateCoefficients();
    reset();
    // A negative value marks that no cut-off has been set yet, so the next setCutoffHz() jumps
    // instead of gliding.
    lastCutoffHz = -1.0f;
}

void CutFilter::reset() noexcept
{
    current.s1 = CutFilterLanes::Floats (0.0f);
    current.s2 = CutFilterLanes::Floats (0.0f);
    // Nothing is left to glide through.
    if (gSmoothed.isSmoothing())
    {
        gSmoothed.setCurrentAndTargetValue (gSmoothed.getTargetValue());
        setG (gSmoothed.getTargetValue());
    }
}

void CutFilter::setG (float g) noexcept
{
    const auto r2 = current.r2;
    // For g = 1 and r2 = 1.414 this is 1 / 3.414, about 0.293. h depends on g, so both must change
    // together.
    const auto h = static_cast<float> (1.0 / (1.0 + r2 * g + g * g));
    current.g = CutFilterLanes::Floats (g);
    current.feedback = CutFilterLanes::Floats (g + r2);
    current.h = CutFilterLanes::Floats (h);
}

void CutFilter::updateCoefficients() noexcept
{
    const auto g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffHz / sampleRate));
    current.r2 = static_cast<float> (1.0 / resonance);
    gSmoothed.setCurrentAndTargetValue (g);
    setG (g);
}

void CutFilter::setCutoffHz (float newCutoffHz) noexcept
{
    // Compares with the last requested value, not the limited one, so repeating the same request
    // does not restart the glide.
    if (std::abs (newCutoffHz - lastCutoffHz) <= changeThreshold)
        return;

    const bool first = lastCutoffHz < 0.0f;
    lastCutoffHz = newCutoffHz;
    resonance = filterResonance;
    // At 48 kHz the limit is 23520 Hz; the tangent below grows without bound towards 24000.
    cutoffHz = (float) std::min ((double) newCutoffHz, maxCutoffRatio * sampleRate);
    if (first)
        updateCoefficients();
    else
        gSmoothed.setTargetValue (static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffHz / sampleRate)));
}

CutFilter::Ramp CutFilter::glide (int numSamples) noexcept
{
    // Empty pointers tell the caller to keep its constant coefficients.
    if (! gSmoothed.isSmoothing())
        return {};

    jassert (numSamples <= rampChunk);
    const auto r2 = current.r2;
    float g = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        g = gSmoothed.getNextValue();
        rampG[(size_t) i] = g;
        rampH[(size_t) i] = static_cast<float> (1.0 / (1.0 + r2 * g + g * g));
    }
    return { rampG.data(), rampH.data() };
}

void CutFilter::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    process (buffer, buffer, numChannels, numSamples);
}

void CutFilter::process (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                         int numChannels, int numSamples) noexcept
{
    process (source, destination, numChannels, numSamples, [] (int) noexcept {});
}
} // namespace quarrick
