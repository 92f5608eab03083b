// The whole effect heard from outside: factory programs rendered as quarrick-render renders them,
// measured over seconds. Every echo the feedback promises must sound, ping-pong must alternate,
// and where the engine falls asleep must not depend on the host's block size.

#include <gtest/gtest.h>
#include <complex>
#include <cstdio>
#include "ListeningSupport.h"
#include "ProcessorTestHelpers.h"
#include "dsp/frame/SpaceEngine.h"
#include "processor/FactoryPrograms.h"
#include "processor/ParameterIds.h"

using namespace quarrick;
using namespace quarrick::listening;

namespace
{
constexpr float audible = 0.001f; // -60 dBFS
constexpr double burstSeconds = 0.05;
constexpr float burstLevel = 0.25f; // -12 dBFS: the loop's saturator stays nearly linear

double delaySeconds (const FactoryProgram& p, double bpm)
{
    static constexpr double wholeNotes[] = { 0.015625, 0.03125, 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0 };
    return std::min (20.0, 240.0 / bpm * wholeNotes[p.delaySync]);
}

/** Small-signal gain of one pass through the delay loop at hz: the 110 Hz high-pass and the
    5500 Hz low-pass (one-pole each) and the saturator's slope, 0.87 x 1.15. */
double loopToneGain (double hz, double rate)
{
    const auto pole = [rate] (double corner) { return std::exp (-2.0 * juce::MathConstants<double>::pi * std::min (0.49 * rate, corner) / rate); };
    const auto z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz / rate);
    const auto lowpass = [&] (double corner) { const auto p = pole (corner); return (1.0 - p) / (1.0 - p * z); };
    return std::abs ((1.0 - lowpass (110.0)) * lowpass (5500.0)) * 0.87 * 1.15;
}

Rendering renderProgram (int programIndex, const juce::AudioBuffer<float>& input, double seconds, double rate,
                         double bpm = 120.0, const BlockSchedule& schedule = {}, const BeforeBlock& before = {},
                         float delayMix = -1.0f)
{
    QuarrickSpaceAudioProcessor processor;
    processor.setCurrentProgram (programIndex);
    if (delayMix >= 0.0f)
        test::setPlain (processor, ids::delayMix, delayMix);
    return render (processor, input, (juce::int64) std::ceil (seconds * rate), rate, bpm, schedule, before);
}

juce::int64 frames (double seconds, double rate) { return (juce::int64) std::round (seconds * rate); }

/** Where the k-th echo of a burst at frame 0 is heard: in serial routing the reverb's pre-delay
    carries the echo too (the wet signal holds the pre-delayed feed in place of the plain one). */
double echoSeconds (const FactoryProgram& p, double bpm, int k)
{
    return k * delaySeconds (p, bpm) + (p.routing == 0 ? p.preDelay * 0.001 : 0.0);
}

/** What the echo adds: the program as it is, minus the same program with the delay mix at 0
    (which takes the burst's own reverb away, so that only the echoes and their reverb are left). */
struct EchoRendering
{
    Rendering asIs;
    juce::AudioBuffer<float> echoes;
    std::vector<Repeat> repeats;   // at the times the delay predicts
    std::vector<double> predicted; // peak of each, from the first and the feedback
    int predictedAudible = 0;
};

EchoRendering renderEchoes (int index, double rate, double bpm, const BlockSchedule& schedule = {})
{
    const auto& p = factoryPrograms[(size_t) index];
    const auto delay = delaySeconds (p, bpm);
    const auto burst = toneBurst (rate, burstSeconds, burstLevel);
    const double perPass = std::min (0.9f, p.delayFeedback) * loopToneGain (1000.0, rate);
    const double seconds = std::min (240.0, delay * std::ceil (std::log (audible / 0.2) / std::log (std::max (0.05, perPass))) + 15.0);

    EchoRendering e;
    e.asIs = renderProgram (index, burst, seconds, rate, bpm, schedule);
    const auto dry = renderProgram (index, burst, seconds, rate, bpm, schedule, {}, 0.0f);
    e.echoes = e.asIs.output;
    for (int ch = 0; ch < 2; ++ch)
        e.echoes.addFrom (ch, 0, dry.output, ch, 0, dry.output.getNumSamples(), -1.0f);

    const auto length = frames (burstSeconds + 0.003, rate); // and the drive's few samples of latency
    for (int k = 1; frames (echoSeconds (p, bpm, k), rate) + length <= e.echoes.getNumSamples(); ++k)
        e.repeats.push_back (measureRepeat (e.echoes, frames (echoSeconds (p, bpm, k), rate), length));
    for (size_t k = 0; k < e.repeats.size(); ++k)
    {
        e.predicted.push_back (e.repeats.front().peak * std::pow (perPass, (double) k));
        if (e.predicted.back() >= audible)
            e.predictedAudible = (int) k + 1;
    }
    return e;
}

int countSoundingRepeats (const EchoRendering& e)
{
    int n = 0;
    while (n < (int) e.repeats.size() && e.repeats[(size_t) n].peak >= audible)
        ++n;
    return n;
}
} // namespace

// Every factory program at three tempi and rates: every echo the feedback predicts above -60 dBFS
// sounds at its time, and once the last one has gone the engine sleeps.
TEST (Listening, EveryPredictedRepeatArrivesAndThenTheEngineSleeps)
{
    struct Setting
    {
        double rate, bpm;
    };
    for (const auto& s : { Setting { 48000.0, 120.0 }, Setting { 44100.0, 60.0 }, Setting { 96000.0, 140.0 } })
    {
        for (int index = 1; index < (int) factoryPrograms.size(); ++index)
        {
            const auto& p = factoryPrograms[(size_t) index];
            const auto e = renderEchoes (index, s.rate, s.bpm);
            const auto& r = e.asIs;
            const auto label = juce::String (p.name) + " at " + juce::String (s.bpm) + " BPM, " + juce::String (s.rate) + " Hz";
            ASSERT_GE (e.predictedAudible, 2) << label;
            for (int k = 0; k < e.predictedAudible; ++k)
                EXPECT_GE (e.repeats[(size_t) k].peak, 0.5 * e.predicted[(size_t) k])
                    << label << ": repeat " << k + 1 << " at " << r.seconds (e.repeats[(size_t) k].start) << " s, peak "
                    << toDb (e.repeats[(size_t) k].peak) << " dBFS, predicted " << toDb (e.predicted[(size_t) k]);

            // Asleep once nothing audible is left, and only then.
            const auto lastAudible = lastFrameAtOrAbove (r.output, audible);
            EXPECT_GT (r.sleptAt, lastAudible) << label;
            EXPECT_GE (r.sleptAt, e.repeats[(size_t) e.predictedAudible - 1].start) << label;
            EXPECT_GE (r.sleptAt, frames (2.0 + burstSeconds, s.rate)) << label;
            // The line itself must fall below -60 dBFS too: a few more passes than the output, whose
            // echoes the wet and delay mix levels scale down.
            const double perPass = std::min (0.9f, p.delayFeedback) * loopToneGain (1000.0, s.rate);
            const auto passes = 1.0 + std::ceil (std::log (p.wet * p.delayMix * (p.routing == 1 ? 0.75 : 1.0)) / std::log (perPass));
            const auto quietWindow = SpaceEngine::quietOutputSecondsToSleep;
            EXPECT_LT (r.sleptAt, std::max (lastAudible + frames (passes * delaySeconds (p, s.bpm) + quietWindow + 0.05, s.rate),
                                            frames (2.0 + burstSeconds + 0.02, s.rate)))
                << label;
            std::printf ("[ listening ] %-15s %5.0f BPM %6.0f Hz: %2d repeats sounded, %2d predicted above -60 dBFS, "
                         "last audible at %.2f s, asleep at %.2f s\n",
                         p.name, s.bpm, s.rate, countSoundingRepeats (e), e.predictedAudible, r.seconds (lastAudible), r.seconds (r.sleptAt));
        }
    }
}

// PING-PONG: a centred burst's repeats alternate sides, left first, by as much as the width lets
// the side signal through: (1 + w) / (1 - w), so 25.6 dB at 0.9 and all of it at 1. DUAL keeps a
// centred source centred.
TEST (Listening, PingPongAlternatesAndDualStaysCentred)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        for (int index = 1; index < (int) factoryPrograms.size(); ++index)
        {
            const auto& p = factoryPrograms[(size_t) index];
            const auto e = renderEchoes (index, rate, 120.0);
            const auto label = juce::String (p.name) + " at " + juce::String (rate) + " Hz";
            const auto swingDb = p.width >= 1.0f ? 200.0 : toDb ((1.0 + p.width) / (1.0 - p.width));
            const int checked = std::min (e.predictedAudible, 6);
            ASSERT_GE (checked, 2) << label;

            juce::String sides;
            for (int k = 0; k < checked; ++k)
            {
                const auto db = e.repeats[(size_t) k].leftOverRightDb();
                sides << juce::String (db, 1) << " ";
                if (p.pingPong)
                {
                    const auto wanted = p.width >= 1.0f ? 15.0 : std::min (swingDb - 6.0, 15.0);
                    EXPECT_GE (k % 2 == 0 ? db : -db, wanted) << label << ": repeat " << k + 1 << " should be on the " << (k % 2 == 0 ? "left" : "right");
                }
                else
                {
                    EXPECT_LT (std::abs (db), 3.0) << label << ": repeat " << k + 1 << " should be centred"; // the reverb of the echoes, in serial routing, is not
                }
            }
            std::printf ("[ listening ] %-15s %6.0f Hz %s width %.2f: left over right per repeat, dB: %s\n", p.name, rate,
                         p.pingPong ? "PING-PONG" : "DUAL     ", p.width, sides.toRawUTF8());
        }
    }
}

// Where the engine falls asleep depends on the audio, not on how the host cuts it into blocks:
// it sleeps at the end of the first block that ends after the moment one-frame blocks find.
TEST (Listening, WhereItSleepsDoesNotDependOnTheBlockSize)
{
    struct Case
    {
        int program;
        double rate;
    };
    for (const auto& c : { Case { 1, 48000.0 }, Case { 3, 44100.0 } })
    {
        const auto& p = factoryPrograms[(size_t) c.program];
        const auto input = noise (c.rate, 1.0, 0.5f);
        const double seconds = 14.0;
        const auto exact = renderProgram (c.program, input, seconds, c.rate, 120.0, BlockSchedule::fixed (1));
        ASSERT_GT (exact.sleptAt, frames (3.0, c.rate)) << p.name;

        for (const auto& schedule : { BlockSchedule::fixed (16), BlockSchedule::fixed (64), BlockSchedule::fixed (512),
                                      BlockSchedule::fixed (4096), BlockSchedule::varying (4096), BlockSchedule::varying (300, 11) })
        {
            const auto r = renderProgram (c.program, input, seconds, c.rate, 120.0, schedule);
            EXPECT_GE (r.sleptAt, exact.sleptAt) << p.name << ", blocks of " << schedule.name;
            EXPECT_LE (r.sleptAt, exact.sleptAt + schedule.maxBlock()) << p.name << ", blocks of " << schedule.name;
            EXPECT_TRUE (r.wokeAt.empty()) << p.name << ", blocks of " << schedule.name;
        }
        std::printf ("[ listening ] %-15s %6.0f Hz: asleep %.3f s after the input ended, at any block size\n", p.name, c.rate,
                     exact.seconds (exact.sleptAt) - 1.0);
    }
}
