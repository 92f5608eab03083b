#pragma once

#include <array>
#include <juce_dsp/juce_dsp.h>

namespace quarrick
{
/** The last 2048 samples of one signal, their 256 log-spaced band levels, a peak-hold copy and the level. */
struct SpectrumTrace
{
    static constexpr int historySize = 2048;
    static constexpr int numBands = 256;

    std::array<float, historySize> history {};
    std::array<float, numBands> spectrum {};
    std::array<float, numBands> held {};
    float level = 0.0f;

    /** Drops the oldest samples and appends up to historySize new ones, oldest first. */
    void append (const float* samples, int numSamples) noexcept;
};

/** Windowed 2048-point transform reduced to 256 bands from 20 Hz to 20 kHz, each 0 (-72 dB) ... 1 (0 dB). */
class SpectrumAnalyser
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBands = SpectrumTrace::numBands;
    static constexpr int highestBin = fftSize / 2 - 1;
    static constexpr float floorDb = -72.0f;
    static constexpr float holdDecayPerTick = 0.97f;
    /** Held values below this (-71.9 dB, a fraction of a pixel) settle to the floor, so a silent display goes idle. */
    static constexpr float heldFloor = 0.001f;

    SpectrumAnalyser();

    /** Rates that are not positive are ignored (the last valid one stays). */
    void setSampleRate (double newRate) noexcept;
    double getSampleRate() const noexcept { return sampleRate; }

    /** Fills bands from a history of fftSize samples. */
    void computeSpectrum (const std::array<float, fftSize>& history, std::array<float, numBands>& bands) noexcept;

    /** New spectrum from the trace's history, peak hold and level; true when any band value changed. */
    bool update (SpectrumTrace& trace) noexcept;

    /** Centre frequency of a band: 20 Hz x 1000^(band / 255). */
    static double bandFrequencyHz (int band) noexcept;
    int getBandLowBin (int band) const noexcept { return lowBins[(size_t) band]; }
    int getBandHighBin (int band) const noexcept { return highBins[(size_t) band]; }

    /** Normalised band value of a linear magnitude (1 = 0 dB). */
    static float levelFromMagnitude (float magnitude) noexcept;

private:
    void computeBandEdges() noexcept;

    double sampleRate = 48000.0;
    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, true };
    std::array<float, 2 * fftSize> fftBuffer {};
    std::array<int, numBands> lowBins {}, highBins {};
};
} // namespace quarrick
