// The shipping engine against the same frame around the straightforward chain it was optimised from
// (tests/dsp/reference): every factory program over a varied, automated signal must sound the same.
#include "EngineTestParameters.h"
#include <gtest/gtest.h>
#include <ostream>
#include <cmath>
#include <cstdio>
#include <functional>
#include "dsp/frame/SpaceEngine.h"
#include "processor/FactoryPrograms.h"
#include "../reference/SpaceChain.h"

namespace
{
constexpr double twoPi = 6.283185307179586476925;

/** Peak difference of -90 dBFS: far below hearing, above the rounding of reordered float maths. */
constexpr double soundLimitDb = -90.0;

using Params = quarrick::test::EngineTestParameters;

/** Noise bursts, sines, impulses, a loud passage, silence gaps and a very quiet tone, in that order. */
juce::AudioBuffer<float> makeVariedSignal (int numChannels, double rate, double seconds)
{
    const int total = (int) (seconds * rate);
    juce::AudioBuffer<float> b (numChannels, total);
    juce::Random random (7);

    for (int i = 0; i < total; ++i)
    {
        const double t = i / rate;
        const double u = std::fmod (t, 3.0);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float x = 0.0f; // silent from 0.4 to 0.55 s and from 1.3 to 1.6 s
            if (u < 0.4)
                x = std::fmod (u, 0.1) < 0.05 ? 0.5f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f;
            else if (u >= 0.55 && u < 1.2)
                x = (float) (0.45 * std::sin (twoPi * (ch == 0 ? 330.0 : 517.0) * t) + 0.25 * std::sin (twoPi * 55.0 * t));
            else if (u >= 1.2 && u < 1.3)
                x = (i % (int) (0.02 * rate)) == 0 ? (ch == 0 ? 0.9f : -0.7f) : 0.0f;
            else if (u >= 1.6 && u < 2.3)
                x = (float) (0.6 * std::sin (twoPi * (200.0 + 4000.0 * (u - 1.6)) * t)) + 0.5f * (random.nextFloat() * 2.0f - 1.0f);
            else if (u >= 2.3)
                x = (float) (0.003 * std::sin (twoPi * 1000.0 * t));
            b.setSample (ch, i, x);
        }
    }
    return b;
}

/** Moves every control at some point: smoothers ramp, filters and the reverb recompute, routing
    and switches flip, the delay time glides. Times in seconds. */
void automate (Params& params, const quarrick::FactoryProgram& program, double t, double& bpm)
{
    const auto phase = (float) std::sin (twoPi * 0.37 * t);
    params.drive = juce::jlimit (0.0f, 1.0f, program.drive + (t > 0.5 && t < 1.5 ? 0.5f * phase : 0.0f));
    params.size = t > 0.8 && t < 1.1 ? juce::jlimit (0.0f, 1.0f, program.size - 0.4f * (float) (t - 0.8)) : program.size;
    params.damp = t > 0.9 && t < 1.4 ? 1.0f - program.damp : program.damp;
    params.routing = t > 1.0 && t < 2.0 ? (float) (1 - program.routing) : (float) program.routing;
    params.pingPong = (t > 1.5 && t < 2.5) != program.pingPong ? 1.0f : 0.0f;
    params.killDry = t > 1.7 && t < 2.0 ? 1.0f : 0.0f;
    params.delaySync = t > 1.2 ? (float) ((program.delaySync + 3) % 9) : (float) program.delaySync;
    params.width = juce::jlimit (0.0f, 1.0f, program.width - (t > 0.3 && t < 1.3 ? 0.6f * std::abs (phase) : 0.0f));
    params.preDelay = t > 0.6 && t < 1.6 ? program.preDelay * 0.5f + 20.0f * std::abs (phase) : program.preDelay;
    params.wet = juce::jlimit (0.0f, 1.0f, program.wet + (t > 2.1 ? 0.2f * phase : 0.0f));
    params.delayMix = juce::jlimit (0.0f, 1.0f, program.delayMix + (t > 0.4 && t < 0.9 ? 0.3f : 0.0f));
    params.delayFeedback = t > 2.2 ? 0.95f : program.delayFeedback; // clamped to 0.9 by the engine
    params.ducking = t > 1.1 && t < 1.9 ? 1.0f : program.ducking;
    params.lowcut = t > 2.0 && t < 2.5 ? 20.0f + 900.0f * (float) (t - 2.0) : program.lowcut;
    params.highcut = t > 2.0 && t < 2.5 ? 20000.0f - 30000.0f * (float) (t - 2.0) : program.highcut;
    bpm = t < 2.0 ? 120.0 : (t < 2.6 ? 97.0 : 0.0); // 0: the host stops reporting a tempo
}

struct Comparison
{
    double peakDifferenceDb = -400.0;
    float referencePeak = 0.0f;
};

double toDb (double x) { return x > 0.0 ? 20.0 * std::log10 (x) : -400.0; }

/** Renders the signal through both engines with the same parameters, automation and random block sizes. */
Comparison compareEngines (const quarrick::FactoryProgram& program, double rate, int numChannels, double seconds)
{
    constexpr int maxBlock = 512;
    Params params;
    params.apply (program);
    quarrick::SpaceEngine fast (params.pointers());
    quarrick::reference::SpaceEngine reference (params.pointers());
    fast.prepare (rate, maxBlock);
    reference.prepare (rate, maxBlock);

    const auto signal = makeVariedSignal (numChannels, rate, seconds);
    juce::AudioBuffer<float> a (numChannels, maxBlock), b (numChannels, maxBlock);
    juce::Random random (3);
    Comparison result;
    double difference = 0.0;

    for (int start = 0; start < signal.getNumSamples();)
    {
        // Mostly full blocks, some short ones, now and then a single sample.
        const int pick = random.nextInt (10);
        const int wanted = pick < 6 ? maxBlock : (pick < 9 ? 1 + random.nextInt (maxBlock) : 1);
        const int n = std::min (wanted, signal.getNumSamples() - start);

        double bpm = 120.0;
        automate (params, program, start / rate, bpm);

        a.setSize (numChannels, n, false, false, true);
        b.setSize (numChannels, n, false, false, true);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            a.copyFrom (ch, 0, signal, ch, start, n);
            b.copyFrom (ch, 0, signal, ch, start, n);
        }

        fast.process (a, bpm);
        reference.process (b, bpm);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                difference = std::max (difference, (double) std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
                result.referencePeak = std::max (result.referencePeak, std::abs (b.getSample (ch, i)));
            }
        start += n;
    }

    result.peakDifferenceDb = toDb (difference);
    return result;
}
} // namespace

struct EngineCase
{
    double rate;
    int channels;
};

// Without this, gtest prints the case's raw bytes, padding included.
void PrintTo (const EngineCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, " << c.channels << (c.channels == 1 ? " channel" : " channels");
}

class ReferenceEngine : public ::testing::TestWithParam<EngineCase>
{
};

// Three seconds run every section of the signal and every automation move once.
TEST_P (ReferenceEngine, EveryProgramSoundsTheSame)
{
    const auto c = GetParam();
    for (const auto& program : quarrick::factoryPrograms)
    {
        const auto r = compareEngines (program, c.rate, c.channels, 3.0);
        if (r.peakDifferenceDb <= -400.0)
            std::printf ("[ reference ] %-15s %6.0f Hz %s: identical\n", program.name, c.rate, c.channels == 1 ? "mono  " : "stereo");
        else
            std::printf ("[ reference ] %-15s %6.0f Hz %s: peak difference %6.1f dBFS\n", program.name, c.rate,
                         c.channels == 1 ? "mono  " : "stereo", r.peakDifferenceDb);
        EXPECT_GT (r.referencePeak, 0.1f) << program.name; // the comparison saw real sound
        EXPECT_LE (r.peakDifferenceDb, soundLimitDb) << program.name;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, ReferenceEngine,
                          ::testing::Values (EngineCase { 44100.0, 2 }, EngineCase { 96000.0, 2 }, EngineCase { 48000.0, 1 }),
                          [] (const auto& testInfo) { return std::to_string ((int) testInfo.param.rate) + (testInfo.param.channels == 1 ? "Mono" : "Stereo"); });

// Asleep, the engine takes no snapshot; controls moved meanwhile must take effect on waking exactly
// as in the reference, which takes one in every block.
TEST (ReferenceEngineSleep, ControlsMovedWhileAsleepActOnWaking)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    Params params;
    params.apply (quarrick::factoryPrograms[0]);
    quarrick::SpaceEngine fast (params.pointers());
    quarrick::reference::SpaceEngine reference (params.pointers());
    fast.prepare (rate, blockSize);
    reference.prepare (rate, blockSize);

    const auto sound = makeVariedSignal (2, rate, 1.0);
    juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
    double difference = 0.0;
    float referencePeak = 0.0f;
    const auto run = [&] (int blocks, bool silent, int& soundPosition) {
        for (int block = 0; block < blocks; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                if (silent)
                    a.clear (ch, 0, blockSize);
                else
                    a.copyFrom (ch, 0, sound, ch, soundPosition, blockSize);
                b.copyFrom (ch, 0, a, ch, 0, blockSize);
            }
            soundPosition += silent ? 0 : blockSize;
            fast.process (a, 120.0);
            reference.process (b, 120.0);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    difference = std::max (difference, (double) std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
                    referencePeak = std::max (referencePeak, std::abs (b.getSample (ch, i)));
                }
        }
    };

    int position = 0;
    run (40, false, position);
    run ((int) (8.0 * rate / blockSize), true, position);
    ASSERT_TRUE (fast.isSleeping());
    ASSERT_TRUE (reference.isSleeping());

    // Every kind of control, some in several steps, while both sleep.
    params.size = 0.9f;
    params.damp = 0.2f;
    run (3, true, position);
    params.lowcut = 300.0f;
    params.highcut = 5000.0f;
    params.wet = 0.8f;
    params.drive = 0.6f;
    params.delayMix = 0.5f;
    params.delaySync = 2.0f;
    params.preDelay = 40.0f;
    params.width = 0.3f;
    params.routing = 1.0f;
    run (2, true, position);
    params.size = 0.7f;
    params.wet = 0.6f;
    run (1, true, position);
    ASSERT_TRUE (fast.isSleeping());

    run (40, false, position);
    EXPECT_FALSE (fast.isSleeping());
    EXPECT_GT (referencePeak, 0.1f);
    const auto db = difference > 0.0 ? 20.0 * std::log10 (difference) : -400.0;
    std::printf ("[ reference ] asleep and woken: peak difference %.1f dBFS\n", db);
    EXPECT_LE (db, soundLimitDb);
}
