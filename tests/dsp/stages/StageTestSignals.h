/*
 * Makes repeatable test signals, measures their level, and feeds a buffer to a callback in pieces
 * of irregular length. The noise and the block lengths come from locally seeded generators, so
 * equal arguments give equal signals and equal splits on each run. The measuring functions take a
 * half-open range, from start up to but not including end, counted in samples of one channel.
 */
#pragma once

#include <cmath>
#include <functional>
#include <juce_audio_basics/juce_audio_basics.h>

namespace quarrick::test
{
constexpr double pi = 3.14159265358979323846;

inline juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double frequencyHz, double sampleRate, float amplitude)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, amplitude * (float) std::sin (2.0 * pi * frequencyHz * i / sampleRate));
    return buffer;
}

inline juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, int seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

inline double rms (const float* data, int start, int end)
{
    double sum = 0.0;
    for (int i = start; i < end; ++i)
        sum += (double) data[i] * data[i];
    // The divisor is at least 1, so an empty range gives 0 instead of dividing by zero.
    return std::sqrt (sum / std::max (1, end - start));
}

// Takes amplitudes, not powers: 1.0 against 0.5 is about 6.02 dB.
inline double gainDb (double out, double in) { return 20.0 * std::log10 (out / in); }

inline float peak (const float* data, int start, int end)
{
    float p = 0.0f;
    for (int i = start; i < end; ++i)
        p = std::max (p, std::abs (data[i]));
    return p;
}

/** Runs processBlock over the buffer in consecutive chunks of random length 1 ... maxBlock. */
inline void processInRandomBlocks (juce::AudioBuffer<float>& buffer, int maxBlock, int seed,
                                   const std::function<void (juce::AudioBuffer<float>& block, int numSamples)>& processBlock)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> block (buffer.getNumChannels(), maxBlock);
    for (int start = 0; start < buffer.getNumSamples();)
    {
        // nextInt gives 0 to maxBlock - 1, hence the added 1. With 10 samples left, a draw of 37
        // is cut to 10.
        const int n = std::min (buffer.getNumSamples() - start, 1 + random.nextInt (maxBlock));
        // Clears what the previous, possibly longer, chunk left beyond n.
        block.clear();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, buffer, ch, start, n);
        processBlock (block, n);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, start, block, ch, 0, n);
        start += n;
    }
}
} // namespace quarrick::test
