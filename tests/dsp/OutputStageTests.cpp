/*
 * Checks the output stage's steps one at a time, then its fused pass against those steps. The wet
 * path runs in a fixed order: feedSerial builds the reverb input, assembleWet takes the feed back
 * out and leaves tail plus delay, processWidth narrows the sides, and mixOutput ducks the wet,
 * adds the dry and clips into the host buffer. Gains ramp after setTargets but jump with
 * snapTargets, and the ducking envelope lives on between calls, so the tests depend on which
 * setter they use and on how many blocks went before.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "dsp/OutputStage.h"

using quarrick::OutputStage;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480; // 10 ms

// Snapping after prepare puts the gains at their targets from the first sample, so a test sees no
// ramp unless it calls setTargets itself.
OutputStage makeStage (OutputStage::Targets targets)
{
    OutputStage s;
    s.prepare (rate, blockSize);
    s.snapTargets (targets);
    return s;
}

// Leaves the routing fields at their defaults; the routing tests fill those in themselves.
OutputStage::Targets targets (float wet, float dryGain = 1.0f, float width = 1.0f)
{
    OutputStage::Targets t;
    t.wet = wet;
    t.dryGain = dryGain;
    t.width = width;
    return t;
}

/** Mixes blocks of constant dry and wet values; returns the last output sample and the last reduction. */
struct MixResult
{
    float lastOutput;
    float reductionDb;
};

// The stage is taken by reference, so its envelope carries over from one call to the next and a
// test can chain a loud and a silent passage. With the default of one channel only the left is
// filled, while the stage still gets two channels.
MixResult mixConstant (OutputStage& s, float dry, float wet, int numBlocks, float ducking, int channels = 1)
{
    juce::AudioBuffer<float> host (2, blockSize), wetBuffer (2, blockSize);
    MixResult r { 0.0f, 0.0f };
    for (int b = 0; b < numBlocks; ++b)
    {
        // Refilled for each block because mixOutput writes its result over the host buffer.
        host.clear();
        wetBuffer.clear();
        for (int ch = 0; ch < channels; ++ch)
        {
            for (int i = 0; i < blockSize; ++i)
                host.setSample (ch, i, dry);
            juce::FloatVectorOperations::fill (wetBuffer.getWritePointer (ch), wet, blockSize);
        }
        r.reductionDb = s.mixOutput (host, wetBuffer, 2, blockSize, ducking);
        r.lastOutput = host.getSample (channels - 1, blockSize - 1);
    }
    return r;
}

// The clip curve, written out apart from the stage. Up to 0.95 the input passes unchanged; above
// it a tanh squeezes the rest into the last 0.05. For x = 1.6: (1.6 - 0.95) * 4 = 2.6, tanh gives
// about 0.989, so the result is about 0.9995. The cap is the largest float below 1, needed because
// tanh rounds to 1 for large inputs.
float expectedClip (float x)
{
    const float a = std::abs (x);
    if (a <= 0.95f)
        return x;
    return std::copysign (std::min (0.95f + 0.05f * std::tanh ((a - 0.95f) * 4.0f), 0.99999994f), x);
}
} // namespace

TEST (OutputStage, WetZeroPassesInputAndClipsAbove095)
{
    auto s = makeStage (targets (0.0f));
    juce::AudioBuffer<float> host (2, blockSize), wet (2, blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        // The left peaks at 1.6 and crosses the knee in both directions; the right peaks at 0.8
        // and stays under it.
        const float x = 1.6f * std::sin ((float) i * 0.05f);
        host.setSample (0, i, x);
        host.setSample (1, i, -0.5f * x);
        wet.setSample (0, i, 0.7f);
        wet.setSample (1, i, -0.3f);
    }
    // A copy of the dry input, since mixOutput overwrites host.
    const juce::AudioBuffer<float> input (host);
    EXPECT_EQ (s.mixOutput (host, wet, 2, blockSize, 0.0f), 0.0f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
        {
            const auto x = input.getSample (ch, i);
            ASSERT_FLOAT_EQ (host.getSample (ch, i), expectedClip (x)) << ch << " " << i;
            // Below the knee the sample must be bit-for-bit the input, which ASSERT_FLOAT_EQ alone
            // would not prove, as it allows a few units in the last place.
            if (std::abs (x) <= 0.95f)
            {
                ASSERT_EQ (host.getSample (ch, i), x);
            }
        }
}

TEST (OutputStage, ClipKeepsEverySampleBelowOne)
{
    auto s = makeStage (targets (1.0f));
    juce::AudioBuffer<float> host (2, 8), wet (2, 8);
    // Dry and wet are both at full gain, so the left sums to twice each value, while the right
    // cancels to zero because its dry is the negated wet.
    const float values[] = { 0.96f, 1.0f, 2.0f, 1.0e6f, 3.0e38f, -0.99f, -50.0f, -3.0e38f };
    for (int i = 0; i < 8; ++i)
    {
        host.setSample (0, i, values[i]);
        host.setSample (1, i, -values[i]);
        wet.setSample (0, i, values[i]);
        wet.setSample (1, i, values[i]);
    }
    s.mixOutput (host, wet, 2, 8, 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8; ++i)
        {
            ASSERT_TRUE (std::isfinite (host.getSample (ch, i)));
            ASSERT_LT (std::abs (host.getSample (ch, i)), 1.0f) << ch << " " << i;
        }
    // 3e38 + 3e38 overflows to infinity, which becomes 0.
    EXPECT_EQ (host.getSample (0, 4), 0.0f);
}

TEST (OutputStage, KillDryFadesTheDryOutOver20Ms)
{
    auto s = makeStage (targets (1.0f, 1.0f));
    auto t = targets (1.0f, 0.0f);
    // setTargets starts a ramp where snapTargets would jump: the dry gain goes from 1 to 0 over
    // 960 samples, which is 20 ms at 48 kHz.
    s.setTargets (t);

    juce::AudioBuffer<float> host (1, 1920), wet (1, 1920);
    for (int i = 0; i < 1920; ++i)
    {
        host.setSample (0, i, 0.4f);
        wet.setSample (0, i, 0.25f);
    }
    s.mixOutput (host, wet, 1, 1920, 0.0f);
    // halfway through the 960-sample ramp the dry is at half level
    EXPECT_NEAR (host.getSample (0, 479), 0.25f + 0.2f, 1.0e-3f);
    // Sample 1000 lies past the end of the ramp, so only the wet is left.
    EXPECT_NEAR (host.getSample (0, 1000), 0.25f, 1.0e-6f);
    EXPECT_NEAR (host.getSample (0, 1919), 0.25f, 1.0e-6f);
}

// A loud dry of 0.9 would trigger the detector, but an amount of 0 must leave the wet at full
// level. The dry gain is 0, so the output is the wet alone.
TEST (OutputStage, DuckingZeroNeverChangesTheWet)
{
    auto s = makeStage (targets (1.0f, 0.0f));
    const auto r = mixConstant (s, 0.9f, 0.3f, 50, 0.0f);
    EXPECT_FLOAT_EQ (r.lastOutput, 0.3f);
    EXPECT_EQ (r.reductionDb, 0.0f);
}

// The detector hears the dry input even though its gain in the mix is 0. Full ducking is -18 dB, a
// factor of 10^-0.9 or about 0.126, so a wet of 0.5 settles near 0.063.
TEST (OutputStage, FullDuckingSettlesAt18DbAndRecoversWith140Ms)
{
    auto s = makeStage (targets (1.0f, 0.0f));
    const auto loud = mixConstant (s, 0.5f, 0.5f, 20, 1.0f); // 200 ms
    EXPECT_NEAR (loud.lastOutput, 0.5f * std::pow (10.0f, -0.9f), 1.0e-4f);
    EXPECT_NEAR (loud.reductionDb, -18.0f, 1.0e-4f);

    // After the input stops, envelope = 0.5 exp(-t / 140 ms): ducking ends when it falls to 0.03 (394 ms).
    const double endSeconds = 0.14 * std::log (0.5 / 0.03);
    // 394 ms gives 39 whole blocks. The early check stops after 37 (370 ms), where the envelope is
    // about 0.036 and still ducks slightly, to about 0.492. Four more blocks reach 410 ms, so the
    // last one lies wholly past the end and must show no reduction at all.
    const int endBlocks = (int) std::floor (endSeconds / 0.01);
    const auto early = mixConstant (s, 0.0f, 0.5f, endBlocks - 2, 1.0f);
    EXPECT_LT (early.lastOutput, 0.4995f);
    EXPECT_LT (early.reductionDb, 0.0f);

    const auto late = mixConstant (s, 0.0f, 0.5f, 4, 1.0f);
    EXPECT_FLOAT_EQ (late.lastOutput, 0.5f);
    EXPECT_EQ (late.reductionDb, 0.0f);
}

TEST (OutputStage, DuckingFollowsTheEnvelopeCurve)
{
    auto s = makeStage (targets (1.0f, 0.0f));
    // Only charges the envelope to 0.5; the result is not needed.
    mixConstant (s, 0.5f, 0.5f, 20, 1.0f);
    const auto r = mixConstant (s, 0.0f, 0.5f, 10, 1.0f); // 100 ms of release
    const double env = 0.5 * std::exp (-0.1 / 0.14);
    // The envelope maps linearly to a ducking depth u: 0 at 0.03 and full at 0.3425. After 100 ms
    // it is about 0.245, so u is about 0.687, the gain about 0.40 and the output about 0.20. The
    // gain is interpolated as a plain factor, not in decibels.
    const double u = std::clamp ((env - 0.03) * 3.2, 0.0, 1.0);
    const double gain = 1.0 + u * (std::pow (10.0, -0.9) - 1.0);
    EXPECT_NEAR (r.lastOutput, 0.5 * gain, 2.0e-3);
}

TEST (OutputStage, QuietOrRightOnlyInputNeverDucks)
{
    struct Case
    {
        float dryLeft, dryRight;
    };
    // An input of exactly 0.03 is still below the ducking range, whatever its sign, and a loud
    // right channel does not count because the detector follows the left.
    for (const auto& c : { Case { 0.03f, 0.0f }, Case { -0.03f, 0.0f }, Case { 0.0f, 0.9f } })
    {
        auto s = makeStage (targets (1.0f, 0.0f));
        juce::AudioBuffer<float> host (2, blockSize), wet (2, blockSize);
        for (int b = 0; b < 30; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                host.setSample (0, i, c.dryLeft);
                host.setSample (1, i, c.dryRight);
                wet.setSample (0, i, 0.2f);
                wet.setSample (1, i, 0.2f);
            }
            ASSERT_EQ (s.mixOutput (host, wet, 2, blockSize, 1.0f), 0.0f);
            ASSERT_FLOAT_EQ (host.getSample (0, blockSize - 1), 0.2f);
            ASSERT_FLOAT_EQ (host.getSample (1, blockSize - 1), 0.2f);
        }
    }
}

// With width 1 the step must give back its input; the small tolerance leaves room for float
// rounding.
TEST (OutputStage, WidthOneLeavesStereoAlone)
{
    auto s = makeStage (targets (1.0f));
    juce::AudioBuffer<float> wet (2, 4800);
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4800; ++i)
            wet.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    const juce::AudioBuffer<float> input (wet);
    s.processWidth (wet, 2, 4800);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4800; ++i)
            ASSERT_NEAR (wet.getSample (ch, i), input.getSample (ch, i), 1.0e-6f);
}

TEST (OutputStage, WidthZeroIsMonoAbove120Hz)
{
    struct Case
    {
        float frequencyHz;
        // The ratio is side level out over side level in. The formula gives about 0.060 at 2 kHz,
        // 0.015 at 8 kHz and 0.97 at 30 Hz, so the limits sit just around those values. A minimum
        // of 0 still demands that some side remains, since the check is strict.
        float maxSideRatio, minSideRatio;
    };
    // One-pole side low-pass at 120 Hz: |H| = 1 / sqrt(1 + (f / 120)^2), roughly.
    for (const auto& c : { Case { 2000.0f, 0.07f, 0.0f }, Case { 8000.0f, 0.02f, 0.0f }, Case { 30.0f, 1.01f, 0.9f } })
    {
        auto s = makeStage (targets (1.0f, 1.0f, 0.0f));
        constexpr int n = 48000;
        juce::AudioBuffer<float> wet (2, n);
        for (int i = 0; i < n; ++i)
        {
            const float x = 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * c.frequencyHz * (float) i / (float) rate);
            wet.setSample (0, i, x);  // pure side signal
            wet.setSample (1, i, -x);
        }
        s.processWidth (wet, 2, n);

        double side = 0.0, in = 0.0;
        // Only the second half is measured, which leaves the filter half a second to settle.
        for (int i = n / 2; i < n; ++i)
        {
            // Half the difference of the channels; for the input x and -x this is x itself, so an
            // untouched side gives a ratio of 1.
            const double sv = 0.5 * (wet.getSample (0, i) - wet.getSample (1, i));
            side += sv * sv;
            // The input is computed again because processWidth has overwritten it.
            const double x = 0.5 * std::sin (2.0 * M_PI * c.frequencyHz * i / rate);
            in += x * x;
        }
        const double ratio = std::sqrt (side / in);
        EXPECT_LT (ratio, c.maxSideRatio) << c.frequencyHz;
        EXPECT_GT (ratio, c.minSideRatio) << c.frequencyHz;
    }
}

// Width 0 would narrow a stereo signal, but a single channel has no side and must come back bit
// for bit.
TEST (OutputStage, WidthIsStereoOnly)
{
    auto s = makeStage (targets (1.0f, 1.0f, 0.0f));
    juce::AudioBuffer<float> wet (1, 64);
    for (int i = 0; i < 64; ++i)
        wet.setSample (0, i, (float) i * 0.01f);
    const juce::AudioBuffer<float> input (wet);
    s.processWidth (wet, 1, 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (wet.getSample (0, i), input.getSample (0, i));
}

TEST (OutputStage, RoutingFeedAndAssembly)
{
    // Serial: the reverb hears driven + delay; the assembly leaves tail + delay.
    // Parallel: it hears driven alone; the assembly leaves tail + 0.75 delay.
    struct Case
    {
        float serialAmount, parallelGain;
        float expectedFeed, expectedWet;
    };
    constexpr float driven = 0.3f, delay = 0.2f, tail = 0.05f;
    for (const auto& c : { Case { 1.0f, 1.0f, driven + delay, tail + delay }, Case { 0.0f, 0.75f, driven, tail + 0.75f * delay } })
    {
        OutputStage::Targets t;
        t.serialAmount = c.serialAmount;
        t.parallelDelayGain = c.parallelGain;
        auto s = makeStage (t);

        juce::AudioBuffer<float> wet (2, 32), drivenBuffer (2, 32), delayBuffer (2, 32);
        for (int ch = 0; ch < 2; ++ch)
        {
            juce::FloatVectorOperations::fill (drivenBuffer.getWritePointer (ch), driven, 32);
            juce::FloatVectorOperations::fill (delayBuffer.getWritePointer (ch), delay, 32);
        }
        // The wet buffer has not been filled yet: the feed must overwrite it, not add to it.
        s.feedSerial (wet, drivenBuffer, delayBuffer, 2, 32);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 32; ++i)
            {
                ASSERT_FLOAT_EQ (wet.getSample (ch, i), c.expectedFeed);
                wet.setSample (ch, i, wet.getSample (ch, i) + tail); // what a reverb with no pre-delay adds
            }
        // Expects wet to still hold the feed plus the tail. Serial: 0.55 - 0.3 driven = 0.25.
        // Parallel: 0.35 - 0.3 driven + 0.75 * 0.2 delay = 0.2.
        s.assembleWet (wet, drivenBuffer, delayBuffer, 2, 32);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 32; ++i)
                ASSERT_NEAR (wet.getSample (ch, i), c.expectedWet, 1.0e-6f);
    }
}

TEST (OutputStage, RoutingChangeFeedStopsWithin20Ms)
{
    // Starts from the default targets, which the values below show to be the serial routing with a
    // delay gain of 1.
    auto s = makeStage ({});
    OutputStage::Targets parallel;
    parallel.serialAmount = 0.0f;
    parallel.parallelDelayGain = 0.75f;
    s.setTargets (parallel);

    juce::AudioBuffer<float> wet (1, 480), driven (1, 480), delay (1, 480);
    driven.clear();
    juce::FloatVectorOperations::fill (delay.getWritePointer (0), 1.0f, 480);

    // One value per sample, shared by feed and assembly: a 960-sample ramp. The assembly takes
    // out exactly what the feed put in, whatever the block size.
    s.feedSerial (wet, driven, delay, 1, 480);
    // The ramp steps before its value is used, so the first sample is already 1/960 down and
    // sample 479 has taken 480 steps, half of the way.
    EXPECT_NEAR (wet.getSample (0, 0), 1.0f - 1.0f / 960.0f, 1.0e-5f);
    EXPECT_NEAR (wet.getSample (0, 479), 0.5f, 1.0e-5f);
    s.assembleWet (wet, driven, delay, 1, 480);
    // The driven signal is silent, so what remains is the delay with its gain moving from 1 to
    // 0.75; after 480 steps it stands at 0.875.
    for (int i = 0; i < 480; ++i)
        ASSERT_NEAR (wet.getSample (0, i), 1.0f - 0.25f * (float) (i + 1) / 960.0f, 1.0e-5f) << i;
    // This pair takes the ramp through its last 480 steps. The feed after it must be exactly 0,
    // not just small.
    s.feedSerial (wet, driven, delay, 1, 480);
    s.assembleWet (wet, driven, delay, 1, 480);
    s.feedSerial (wet, driven, delay, 1, 480);
    EXPECT_EQ (wet.getSample (0, 0), 0.0f);
}

// Without the reset, the envelope left by 50 ms of loud input would still duck the silent block
// that follows.
TEST (OutputStage, ResetClearsTheEnvelope)
{
    auto s = makeStage (targets (1.0f, 0.0f));
    mixConstant (s, 0.8f, 0.5f, 5, 1.0f);
    s.reset();
    const auto r = mixConstant (s, 0.0f, 0.5f, 1, 1.0f);
    EXPECT_FLOAT_EQ (r.lastOutput, 0.5f);
    EXPECT_EQ (r.reductionDb, 0.0f);
}

TEST (OutputStage, OnePassFinishMatchesTheStepsOneByOne)
{
    // Loud and quiet passages, held and moving controls, a NaN and an infinity on either channel:
    // the fused pass must give every sample and every reduction exactly as the separate steps.
    for (const int channels : { 1, 2 })
    {
        OutputStage fused, steps;
        // Each path has its own cut filter because the filter state carries over between blocks;
        // sharing one would mix the two histories.
        quarrick::CutFilter fusedCut (juce::dsp::StateVariableTPTFilterType::lowpass);
        quarrick::CutFilter stepsCut (juce::dsp::StateVariableTPTFilterType::lowpass);
        for (auto* s : { &fused, &steps })
            s->prepare (rate, blockSize);
        for (auto* f : { &fusedCut, &stepsCut })
        {
            f->prepare (rate, blockSize);
            f->setCutoffHz (5000.0f);
        }

        juce::Random random (23);
        juce::AudioBuffer<float> hostA (channels, blockSize), hostB (channels, blockSize);
        juce::AudioBuffer<float> wetA (channels, blockSize), wetB (channels, blockSize);
        juce::AudioBuffer<float> driven (channels, blockSize), delay (channels, blockSize);

        for (int block = 0; block < 60; ++block)
        {
            // The 20 ms dry and routing ramps end within two blocks, so they rest for the other
            // five of the seven.
            if (block % 7 == 0) // held for a while, then a move: both the resting and the ramping pass
            {
                OutputStage::Targets t;
                t.wet = random.nextFloat();
                t.width = random.nextFloat();
                const bool parallel = random.nextBool();
                t.serialAmount = parallel ? 0.0f : 1.0f;
                t.parallelDelayGain = parallel ? 0.75f : 1.0f;
                t.dryGain = random.nextInt (4) == 0 ? 0.0f : 1.0f;
                fused.setTargets (t);
                steps.setTargets (t);
            }

            // Every fifth block reaches beyond the clip knee; the others exercise lower levels.
            const float level = block % 5 == 0 ? 1.6f : 0.4f;
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto dry = level * (random.nextFloat() * 2.0f - 1.0f);
                    hostA.setSample (ch, i, dry);
                    const auto w = level * (random.nextFloat() * 2.0f - 1.0f);
                    wetA.setSample (ch, i, w);
                    driven.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));
                    delay.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));
                }
            // The bad sample goes into the wet of the last channel, and the infinity below into
            // the first. Since NaN is not equal to itself, the comparison at the end also demands
            // that no NaN reaches the host.
            if (block == 11)
                wetA.setSample (channels - 1, 17, std::numeric_limits<float>::quiet_NaN());
            if (block == 23)
                wetA.setSample (0, 40, std::numeric_limits<float>::infinity());
            if (block == 12 || block == 24) // a NaN stays in the filter states until they are cleared
            {
                fusedCut.reset();
                stepsCut.reset();
                fused.reset();
                steps.reset();
            }
            // Both paths work in place, so each needs its own copy, taken after the bad samples
            // are written.
            hostB.makeCopyOf (hostA);
            wetB.makeCopyOf (wetA);

            const float ducking = random.nextFloat();
            // The detector must read the dry input before finish overwrites it with the mix. In
            // the separate steps mixOutput takes the ducking amount itself.
            fused.detectDucking (hostA, blockSize, ducking);
            const auto ra = fused.finish (hostA, wetA, driven, delay, fusedCut, channels, blockSize);
            // The order is part of what is compared: assembly, width, cut filter, then ducking,
            // mix and clip. The fused pass gets its cut filter as an argument because the filter
            // sits between width and mix.
            steps.assembleWet (wetB, driven, delay, channels, blockSize);
            steps.processWidth (wetB, channels, blockSize);
            stepsCut.process (wetB, channels, blockSize);
            const auto rb = steps.mixOutput (hostB, wetB, channels, blockSize, ducking);

            // Exact equality, with no tolerance: the fused pass may not reorder sums in a way that
            // changes rounding.
            ASSERT_EQ (ra, rb) << "block " << block;
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (hostA.getSample (ch, i), hostB.getSample (ch, i)) << channels << " channels, block " << block << ", sample " << i;
        }
    }
}
