/*
 * Turns a running block of samples into log-spaced band levels between 0 and 1. New samples enter
 * a trace through append; update then windows and transforms that history, takes the strongest bin
 * of each band, and refreshes peak hold and level. The band edges depend on the sample rate, so
 * they are worked out beforehand and again whenever the rate changes.
 */
#include "SpectrumAnalyser.h"

#include <algorithm>
#include <cmath>

namespace quarrick
{
void SpectrumTrace::append (const float* samples, int numSamples) noexcept
{
    // A block longer than the history keeps only its last historySize samples.
    const int k = std::min (numSamples, historySize);
    if (samples == nullptr || k <= 0)
        return;

    std::copy (history.begin() + k, history.end(), history.begin());
    // A non-finite input sample would blank the whole spectrum for as long as it stays in the history.
    std::transform (samples + (numSamples - k), samples + numSamples, history.end() - k,
                    [] (float s) { return std::isfinite (s) ? s : 0.0f; });
}

SpectrumAnalyser::SpectrumAnalyser()
{
    computeBandEdges();
}

void SpectrumAnalyser::setSampleRate (double newRate) noexcept
{
    // The negated test turns away a NaN rate too.
    if (! (newRate > 0.0) || newRate == sampleRate)
        return;

    sampleRate = newRate;
    computeBandEdges();
}

double SpectrumAnalyser::bandFrequencyHz (int band) noexcept
{
    return 20.0 * std::pow (1000.0, (double) band / (double) (numBands - 1));
}

void SpectrumAnalyser::computeBandEdges() noexcept
{
    const double binsPerHz = fftSize / sampleRate;

    for (int i = 0; i < numBands; ++i)
    {
        auto lo = (int) (bandFrequencyHz (i) * binsPerHz);
        // Bin 0 holds the constant offset, so bands start at bin 1: at 48 kHz, 20 Hz falls on
        // 0.85, which truncates to 0.
        lo = lo <= 0 ? 1 : std::min (lo, highestBin);

        auto hi = (int) (bandFrequencyHz (std::min (i + 1, numBands - 1)) * binsPerHz);
        // The next band's lower bin is included, so neighbours leave no gap; never going below lo
        // gives each band at least one bin.
        hi = std::max (lo, std::min (hi, highestBin));

        lowBins[(size_t) i] = lo;
        highBins[(size_t) i] = hi;
    }
}

float SpectrumAnalyser::levelFromMagnitude (float magnitude) noexcept
{
    const float db = magnitude > 0.0f ? std::max (floorDb, 20.0f * std::log10 (magnitude)) : floorDb;
    return juce::jlimit (0.0f, 1.0f, (db - floorDb) / -floorDb);
}

void SpectrumAnalyser::computeSpectrum (const std::array<float, fftSize>& history, std::array<float, numBands>& bands) noexcept
{
    std::copy (history.begin(), history.end(), fftBuffer.begin());
    window.multiplyWithWindowingTable (fftBuffer.data(), (size_t) fftSize);
    // Only bins up to highestBin are read, so the mirrored half is not needed.
    fft.performFrequencyOnlyForwardTransform (fftBuffer.data(), true);

    // The normalised Hann window sums to fftSize, so a full-scale sine peaks at fftSize / 2.
    constexpr float magnitudeScale = 2.0f / (float) fftSize;

    for (size_t i = 0; i < (size_t) numBands; ++i)
    {
        const auto first = fftBuffer.begin() + lowBins[i];
        const auto last = fftBuffer.begin() + highBins[i] + 1;
        bands[i] = levelFromMagnitude (*std::max_element (first, last) * magnitudeScale);
    }
}

bool SpectrumAnalyser::update (SpectrumTrace& trace) noexcept
{
    const auto previous = trace.spectrum;
    computeSpectrum (trace.history, trace.spectrum);

    bool changed = previous != trace.spectrum;
    float loudest = 0.0f;
    for (size_t i = 0; i < (size_t) numBands; ++i)
    {
        auto held = std::max (trace.spectrum[i], holdDecayPerTick * trace.held[i]);
        // Decay alone would go on reporting changes long after the sound stops; from 1 it takes
        // about 227 silent ticks to get here.
        if (held < heldFloor)
            held = trace.spectrum[i];
        changed = changed || held != trace.held[i];
        trace.held[i] = held;
        loudest = std::max (loudest, trace.spectrum[i]);
    }
    trace.level = juce::jlimit (0.0f, 1.0f, loudest);
    return changed;
}
} // namespace quarrick
