/*
 * Filters one or two channels through a second-order state-variable low-pass or high-pass, with
 * its coefficients held in two matched forms: g, feedback and h for a single sample, and a
 * two-sample jump for a cut-off at rest. A later cut-off becomes a target for g, and glide steps g
 * towards it chunk by chunk from inside the processing loop, which works on a copy of the lanes
 * and hands it back at the end. prepare comes before the first cut-off, because the frequency
 * limit and g both depend on the sample rate.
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
    // Negative means no cut-off taken yet, so the next setCutoffHz writes its coefficients at once
    // instead of gliding.
    lastCutoffHz = -1.0f;
}

void CutFilter::reset() noexcept
{
    current.s1 = CutFilterLanes::Floats (0.0f);
    current.s2 = CutFilterLanes::Floats (0.0f);
    // A half-finished pair would otherwise jump from its saved states in the next block and
    // overwrite the zeros just set.
    current.pending = false;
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
    // Needs r2 set beforehand. With g = 1 and r2 = 1.414, h = 1 / 3.414 = 0.293.
    const auto h = static_cast<float> (1.0 / (1.0 + r2 * g + g * g));
    current.g = CutFilterLanes::Floats (g);
    current.feedback = CutFilterLanes::Floats (g + r2);
    current.h = CutFilterLanes::Floats (h);
    restingPairs.update (g, g + r2, h);
}

void CutFilterPairs::update (float g, float feedback, float h) noexcept
{
    // One step: yHP = h (x - f s1 - s2), s1' = s1 + 2 g yHP, s2' = s2 + 2 g (s1 + g yHP), that is
    // s' = A s + b x. Two: s'' = A^2 s + A b x0 + b x1, in double from the float coefficients.
    const double gd = g, f = feedback, hd = h;
    const double a11 = 1.0 - 2.0 * gd * hd * f, a12 = -2.0 * gd * hd;
    const double a21 = 2.0 * gd * (1.0 - gd * hd * f), a22 = 1.0 - 2.0 * gd * gd * hd;
    const double b1 = 2.0 * gd * hd, b2 = 2.0 * gd * gd * hd;
    const auto set = [] (Floats& to, double value) noexcept { to = Floats ((float) value); };
    // The diagonal terms lose 1 because the jump adds these products to the starting state.
    set (d11, a11 * a11 + a12 * a21 - 1.0);
    set (d12, a11 * a12 + a12 * a22);
    set (d21, a21 * a11 + a22 * a21);
    set (d22, a21 * a12 + a22 * a22 - 1.0);
    set (p1, a11 * b1 + a12 * b2);
    set (p2, a21 * b1 + a22 * b2);
    set (q1, b1);
    set (q2, b2);
    const auto halves = [] (Floats& to, float low, float high) noexcept { to = Floats { low, low, high, high }; };
    halves (own, d11.get (0), d22.get (0));
    halves (other, d12.get (0), d21.get (0));
    halves (first, p1.get (0), p2.get (0));
    halves (second, q1.get (0), q2.get (0));
    enabled = gd <= 8.0;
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
    // Compares with the last requested value, not the limited one, so a request held above the
    // limit is not taken again.
    if (std::abs (newCutoffHz - lastCutoffHz) <= changeThreshold)
        return;

    const bool first = lastCutoffHz < 0.0f;
    lastCutoffHz = newCutoffHz;
    resonance = filterResonance;
    // At 44.1 kHz the limit is 21609 Hz, where g is about 31.8.
    cutoffHz = (float) std::min ((double) newCutoffHz, maxCutoffRatio * sampleRate);
    if (first)
        updateCoefficients();
    else
        gSmoothed.setTargetValue (static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffHz / sampleRate)));
}

CutFilter::Ramp CutFilter::glide (int numSamples) noexcept
{
    if (! gSmoothed.isSmoothing())
        return {};

    jassert (numSamples <= rampChunk);
    const auto r2 = current.r2;
    int restsFrom = -1;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto g = gSmoothed.getNextValue();
        rampG[(size_t) i] = g;
        rampH[(size_t) i] = static_cast<float> (1.0 / (1.0 + r2 * g + g * g));
        if (restsFrom < 0 && ! gSmoothed.isSmoothing())
        {
            // Sample i already has the target g, so the rest starts one later. At 44.1 kHz a glide
            // takes 882 steps: in full chunks of 64 it arrives at i = 49 of the fourteenth, giving
            // 50.
            restsFrom = i + 1;
            // The lanes end the chunk with these coefficients; the jump takes the same.
            restingPairs.update (g, g + r2, rampH[(size_t) i]);
        }
    }
    return { rampG.data(), rampH.data(), restsFrom };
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
