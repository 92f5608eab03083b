// Each shipping stage against its straightforward reference on the same input and settings. Stages
// whose sums are unchanged must agree within -120 dBFS; those with a fast tanh or sine within -90.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include "StageTestSignals.h"
#include "dsp/CutFilter.h"
#include "dsp/DriveStage.h"
#include "dsp/FdnReverb.h"
#include "dsp/OutputStage.h"
#include "dsp/PreDelay.h"
#include "dsp/TapeDelay.h"
#include "reference/CutFilter.h"
#include "reference/DriveStage.h"
#include "reference/FdnReverb.h"
#include "reference/OutputStage.h"
#include "reference/PreDelay.h"
#include "reference/TapeDelay.h"

namespace
{
// Limits on the largest sample difference, relative to full scale 1.0: -120 dB is 0.000001 and -90
// dB about 0.00003.
constexpr double unchangedLimitDb = -120.0;
constexpr double approximatedLimitDb = -90.0;
constexpr int maxBlock = 256;

// Finds the one largest absolute difference over the channels and samples of a, so b must be at
// least as large. A single bad sample therefore decides the result; it is not averaged away.
double peakDifferenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double d = 0.0;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            d = std::max (d, (double) std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    // log10 of 0 is minus infinity, so identical buffers return -400, which report() prints as
    // "identical".
    return d > 0.0 ? 20.0 * std::log10 (d) : -400.0;
}

/** Noise and two sines, loud enough to saturate, with a silent gap. */
juce::AudioBuffer<float> stageSignal (int numChannels, double rate, double seconds)
{
    auto noise = quarrick::test::makeNoise (numChannels, (int) (seconds * rate), 11);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
        {
            const auto t = i / rate;
            // The last 100 ms of every half second are silent, so decaying tails and filter states
            // are compared without input on top.
            const auto gap = std::fmod (t, 0.5) > 0.4 ? 0.0f : 1.0f;
            // The channels carry different tones, so swapped or wrongly shared channels would show
            // up as a difference.
            const auto tone = (float) (0.6 * std::sin (2.0 * quarrick::test::pi * (ch == 0 ? 220.0 : 3100.0) * t));
            noise.setSample (ch, i, gap * (0.4f * noise.getSample (ch, i) + tone));
        }
    return noise;
}

/** Feeds the same signal to both in random blocks; `step` gets the block start in seconds. */
template <typename Step>
double compareInBlocks (int numChannels, double rate, double seconds, Step&& step)
{
    // The step must leave its results in the two views. They point into a and b, and the
    // comparison at the end looks at nothing else. The generator starts from the same seed on each
    // call, so block sizes repeat from run to run and a failure can be reproduced.
    const auto signal = stageSignal (numChannels, rate, seconds);
    auto a = signal, b = signal;
    juce::Random random (5);
    for (int start = 0; start < signal.getNumSamples();)
    {
        // Sizes run from 1 to maxBlock, the size the stages are prepared for; the last block is
        // cut to what remains.
        const int n = std::min (1 + random.nextInt (maxBlock), signal.getNumSamples() - start);
        juce::AudioBuffer<float> viewA (a.getArrayOfWritePointers(), numChannels, start, n);
        juce::AudioBuffer<float> viewB (b.getArrayOfWritePointers(), numChannels, start, n);
        // The time is that of the block's first sample, so settings derived from it change only at
        // block borders, at the same place for both versions.
        step (viewA, viewB, n, start / rate);
        start += n;
    }
    return peakDifferenceDb (a, b);
}

void report (const char* stage, int numChannels, double db, double limit)
{
    // The temporary String lives until printf returns, so its character pointer stays valid for
    // the call.
    std::printf ("[ reference ] %-12s %s: peak difference %s\n", stage, numChannels == 1 ? "mono  " : "stereo",
                 db <= -400.0 ? "identical" : juce::String (db, 1).toRawUTF8());
    // EXPECT rather than ASSERT, so one stage over its limit does not keep the remaining cases
    // from running.
    EXPECT_LE (db, limit) << stage << ", " << numChannels << " channels";
}
} // namespace

TEST (ReferenceStages, CutFiltersAreUnchanged)
{
    for (const double rate : { 44100.0, 192000.0 })
        for (const int channels : { 1, 2 })
            for (const auto type : { juce::dsp::StateVariableTPTFilterType::highpass, juce::dsp::StateVariableTPTFilterType::lowpass })
            {
                quarrick::CutFilter fast (type);
                quarrick::reference::CutFilter reference (type);
                fast.prepare (rate, maxBlock);
                reference.prepare (rate, maxBlock);
                const auto db = compareInBlocks (channels, rate, 1.0, [&] (auto& a, auto& b, int n, double t)
                {
                    // Starts at 20 Hz and nears 30 kHz after one second. At 44.1 kHz it passes
                    // half the sample rate at about 0.86 s; at 192 kHz it stays far below.
                    const auto cutoff = (float) (20.0 + 30000.0 * t * t); // sweeps past the Nyquist guard at 44.1 kHz
                    fast.setCutoffHz (cutoff);
                    reference.setCutoffHz (cutoff);
                    fast.process (a, channels, n);
                    reference.process (b, channels, n);
                });
                report (type == juce::dsp::StateVariableTPTFilterType::highpass ? "low cut" : "high cut", channels, db, unchangedLimitDb);
            }
}

TEST (ReferenceStages, PreDelayIsUnchanged)
{
    constexpr double rate = 48000.0;
    for (const int channels : { 1, 2 })
    {
        quarrick::PreDelay fast;
        quarrick::reference::PreDelay reference;
        fast.prepare (rate, maxBlock);
        reference.prepare (rate, maxBlock);
        const auto db = compareInBlocks (channels, rate, 1.0, [&] (auto& a, auto& b, int n, double t)
        {
            // None, sub-sample, held at 10 ms, then a glide past the limit.
            const auto ms = t < 0.15 ? 0.0f : (t < 0.3 ? 0.01f : (t < 0.55 ? 10.0f : (float) (160.0 * t)));
            fast.setDelayMs (ms);
            reference.setDelayMs (ms);
            fast.process (a, channels, n);
            reference.process (b, channels, n);
        });
        report ("pre-delay", channels, db, unchangedLimitDb);
    }
}

TEST (ReferenceStages, OutputStepsAreUnchanged)
{
    constexpr double rate = 48000.0;
    for (const int channels : { 1, 2 })
    {
        quarrick::OutputStage fast;
        quarrick::reference::OutputStage reference;
        fast.prepare (rate, maxBlock);
        reference.prepare (rate, maxBlock);
        // Same length as the signal inside compareInBlocks, because rate and duration are the
        // same; the block copies below rely on that. Both sources are stereo even in the mono run,
        // where the stages are told to use just one channel.
        const auto driven = stageSignal (2, rate, 1.0);
        const auto delay = quarrick::test::makeNoise (2, driven.getNumSamples(), 4);
        juce::AudioBuffer<float> wetA (2, maxBlock), wetB (2, maxBlock);
        juce::AudioBuffer<float> drivenBlock (2, maxBlock), delayBlock (2, maxBlock);
        // The ducking reduction is returned, not written to the audio, so it needs a comparison of
        // its own.
        float reductionDifference = 0.0f;

        const auto db = compareInBlocks (channels, rate, 1.0, [&] (auto& a, auto& b, int n, double t)
        {
            // The settings move at different times: wet, width and ducking drift throughout, the
            // routing flips at 0.5 s and the dry is dropped at 0.7 s. A mismatch can so be traced
            // to its control by when it starts.
            const bool parallel = t > 0.5;
            quarrick::OutputStage::Targets ft;
            // The two Targets are separate types, so one cannot be assigned to the other; the
            // chained assignments keep their fields equal.
            quarrick::reference::OutputStage::Targets rt;
            ft.wet = rt.wet = (float) (0.3 + 0.5 * t);
            ft.width = rt.width = (float) (1.0 - t);
            ft.serialAmount = rt.serialAmount = parallel ? 0.0f : 1.0f;
            ft.parallelDelayGain = rt.parallelDelayGain = parallel ? 0.75f : 1.0f;
            ft.dryGain = rt.dryGain = t > 0.7 ? 0.0f : 1.0f;
            fast.setTargets (ft);
            reference.setTargets (rt);

            // Recovers the start sample from the time in seconds. Rounding matters: start / rate *
            // rate can come out slightly below the whole number, and a plain cast would then pick
            // the sample before.
            const int start = (int) std::lround (t * rate);
            for (int ch = 0; ch < 2; ++ch)
            {
                drivenBlock.copyFrom (ch, 0, driven, ch, start, n);
                delayBlock.copyFrom (ch, 0, delay, ch, start, n);
            }
            // No reverb runs between feed and assembly here, so the assembly sees the bare feed
            // and the tail is zero.
            fast.feedSerial (wetA, drivenBlock, delayBlock, channels, n);
            reference.feedSerial (wetB, drivenBlock, delayBlock, channels, n);
            fast.assembleWet (wetA, drivenBlock, delayBlock, channels, n);
            reference.assembleWet (wetB, drivenBlock, delayBlock, channels, n);
            fast.processWidth (wetA, channels, n);
            reference.processWidth (wetB, channels, n);
            const auto ducking = (float) t;
            // The views a and b serve as the host buffers: they hold the dry input on entry and
            // the final mix on return, which is what gets compared.
            const auto ra = fast.mixOutput (a, wetA, channels, n, ducking);
            const auto rb = reference.mixOutput (b, wetB, channels, n, ducking);
            reductionDifference = std::max (reductionDifference, std::abs (ra - rb));
        });
        report ("output", channels, db, unchangedLimitDb);
        // This limit is in decibels of reduction, not relative to full scale.
        EXPECT_LT (reductionDifference, 1.0e-4f);
    }
}

TEST (ReferenceStages, DriveTapeDelayAndReverbStayWithinTheirBound)
{
    constexpr double rate = 44100.0;
    for (const int channels : { 1, 2 })
    {
        {
            quarrick::DriveStage fast;
            quarrick::reference::DriveStage reference;
            fast.prepare (rate, maxBlock);
            reference.prepare (rate, maxBlock);
            const auto db = compareInBlocks (channels, rate, 1.0, [&] (auto& a, auto& b, int n, double t)
            {
                // The drive climbs from 0 towards 1 over the second, so the comparison covers the
                // range and not one setting.
                fast.setDrive ((float) t);
                reference.setDrive ((float) t);
                fast.process (a, channels, n);
                reference.process (b, channels, n);
            });
            report ("drive", channels, db, approximatedLimitDb);
        }
        {
            quarrick::TapeDelay fast;
            quarrick::reference::TapeDelay reference;
            fast.prepare (rate, maxBlock);
            reference.prepare (rate, maxBlock);
            // One value feeds both versions and is stored before either runs, so they get the same
            // width in each block.
            std::atomic<float> width { 0.3f };
            juce::AudioBuffer<float> outA (channels, maxBlock), outB (channels, maxBlock);
            const auto db = compareInBlocks (channels, rate, 2.0, [&] (auto& a, auto& b, int n, double t)
            {
                quarrick::TapeDelay::Targets ft;
                quarrick::reference::TapeDelay::Targets rt;
                // At 44.1 kHz this is 100 ms, then 50 ms from the first second on, so the move
                // between two delay times is compared too.
                ft.delaySamples = rt.delaySamples = t < 1.0 ? 4410.0f : 2205.0f;
                // High feedback sends the repeats round many times, so small differences from an
                // approximation get the chance to build up and must still stay within the bound.
                ft.feedback = rt.feedback = 0.9f;
                ft.mix = rt.mix = 0.8f;
                ft.pingPong = rt.pingPong = t > 1.5 ? 1.0f : 0.0f;
                width = (float) (t * 0.5);
                fast.setTargets (ft);
                reference.setTargets (rt);
                fast.process (a, outA, channels, n, width);
                reference.process (b, outB, channels, n, width);
                for (int ch = 0; ch < channels; ++ch)
                {
                    // The delay writes to separate buffers, while compareInBlocks looks only at a
                    // and b, so the output is copied back over the input.
                    a.copyFrom (ch, 0, outA, ch, 0, n);
                    b.copyFrom (ch, 0, outB, ch, 0, n);
                }
            });
            report ("tape delay", channels, db, approximatedLimitDb);
        }
        {
            quarrick::FdnReverb fast;
            quarrick::reference::FdnReverb reference;
            fast.prepare (rate);
            reference.prepare (rate);
            const auto db = compareInBlocks (channels, rate, 2.0, [&] (auto& a, auto& b, int n, double t)
            {
                // The change of size halfway falls on a reverb that is already ringing, so the
                // transition is compared as well as both settings.
                const auto size = t < 1.0 ? 1.0f : 0.3f;
                fast.setSizeAndDamping (size, 0.2f);
                reference.setSizeAndDamping (size, 0.2f);
                auto* la = a.getWritePointer (0);
                auto* lb = b.getWritePointer (0);
                // Runs in place on the views. In mono the same pointer is passed for left and
                // right, to both versions alike.
                fast.process (la, channels > 1 ? a.getWritePointer (1) : la, n);
                reference.process (lb, channels > 1 ? b.getWritePointer (1) : lb, n);
            });
            report ("reverb", channels, db, approximatedLimitDb);
        }
    }
}
