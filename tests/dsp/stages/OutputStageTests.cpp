/*
 * Feeds OutputStage constant levels, sines and noise and checks its output against sums worked out
 * here. A stage starts settled through makeStage; runPass then drives it block by block, running
 * the ducking detector before finish, which writes the mix over the host buffer. The stage keeps
 * its envelope, ramps and filter state between calls, so tests that call runPass or mixConstant
 * repeatedly on one stage continue in time. Routing tests call feedSerial before each pass,
 * because finish takes back out of the wet what the feed put in.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "dsp/stages/CutFilter.h"
#include "dsp/stages/OutputStage.h"

using quarrick::OutputStage;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480; // 10 ms
// Even this open, the filter at 48 kHz alters fast changes slightly, so tests with such wet
// signals compare against throughHighCut or a second stage rather than the raw values.
constexpr float openHighCutHz = 20000.0f;

// Snapping the targets makes the controls start at their values; with setTargets the first 20 ms
// would be a ramp.
OutputStage makeStage (OutputStage::Targets targets)
{
    OutputStage s;
    s.prepare (rate, blockSize);
    s.snapTargets (targets);
    s.setHighCutHz (openHighCutHz);
    return s;
}

// Fields not set here, such as the routing ones, keep the defaults of Targets.
OutputStage::Targets targets (float wet, float dryGain = 1.0f, float width = 1.0f)
{
    OutputStage::Targets t;
    t.wet = wet;
    t.dryGain = dryGain;
    t.width = width;
    return t;
}

/** The output pass as the engine runs it, the ducking detector first, over as many blocks of up
    to blockSize as host holds; without driven and delay signals the wet is the reverb's alone.
    Returns the last block's reduction. */
float runPass (OutputStage& s, juce::AudioBuffer<float>& host, juce::AudioBuffer<float>& wet, int channels, float ducking,
               const juce::AudioBuffer<float>* driven = nullptr, const juce::AudioBuffer<float>* delay = nullptr)
{
    // Stands in for absent driven and delay signals; one block long is enough because n is at most
    // blockSize.
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    float reductionDb = 0.0f;
    for (int start = 0; start < host.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, host.getNumSamples() - start);
        // The views share the callers' memory, so what finish writes lands directly in host.
        juce::AudioBuffer<float> hostBlock (host.getArrayOfWritePointers(), host.getNumChannels(), start, n);
        juce::AudioBuffer<float> wetBlock (wet.getArrayOfWritePointers(), wet.getNumChannels(), start, n);
        // The detector has to see the block before finish replaces it with the output.
        s.detectDucking (hostBlock, n, ducking);
        // Unlike host and wet, driven and delay are passed without an offset, so each block reads
        // them from their first sample. Callers that give them must therefore keep host within one
        // block of 480 samples.
        reductionDb = s.finish (hostBlock, wetBlock, driven != nullptr ? *driven : silence, delay != nullptr ? *delay : silence, channels, n);
    }
    return reductionDb;
}

/** What the open high cut makes of signal: with the wet level at 1 and no dry, the pass's output. */
juce::AudioBuffer<float> throughHighCut (juce::AudioBuffer<float> signal)
{
    // The filter is fresh and the signal is run in one call, hence its whole length as the block
    // size. That matches a new stage whose wet signal begins at its first sample.
    quarrick::CutFilter highCut (juce::dsp::StateVariableTPTFilterType::lowpass);
    highCut.prepare (rate, signal.getNumSamples());
    highCut.setCutoffHz (openHighCutHz);
    highCut.process (signal, signal.getNumChannels(), signal.getNumSamples());
    return signal;
}

/** Mixes blocks of constant dry and wet values; returns the last output sample and the last reduction. */
struct MixResult
{
    float lastOutput;
    float reductionDb;
};

// With the default of one channel only the left carries signal, though the pass still runs in
// stereo; the output is read from the last filled channel. Time goes on from the previous call on
// the same stage, 10 ms per block.
MixResult mixConstant (OutputStage& s, float dry, float wet, int numBlocks, float ducking, int channels = 1)
{
    juce::AudioBuffer<float> host (2, blockSize), wetBuffer (2, blockSize);
    MixResult r { 0.0f, 0.0f };
    for (int b = 0; b < numBlocks; ++b)
    {
        // The buffers are refilled for each block because the pass leaves its output in host.
        host.clear();
        wetBuffer.clear();
        for (int ch = 0; ch < channels; ++ch)
        {
            for (int i = 0; i < blockSize; ++i)
                host.setSample (ch, i, dry);
            juce::FloatVectorOperations::fill (wetBuffer.getWritePointer (ch), wet, blockSize);
        }
        r.reductionDb = runPass (s, host, wetBuffer, 2, ducking);
        r.lastOutput = host.getSample (channels - 1, blockSize - 1);
    }
    return r;
}

// Up to 0.95 the sample is untouched; above it a tanh squeezes the excess into the last 0.05. An
// input of 1.0 gives 0.95 + 0.05 * tanh (0.2), about 0.9599. For large inputs the sum would reach
// 1.0, so it is capped at the largest float below 1; the sign is put back last.
float expectedClip (float x)
{
    const float a = std::abs (x);
    if (a <= 0.95f)
        return x;
    return std::copysign (std::min (0.95f + 0.05f * std::tanh ((a - 0.95f) * 4.0f), 0.99999994f), x);
}

// Values lie from -level up to, but not including, level. The channels are drawn one after the
// other, so the same seed, size and level give the same buffer again.
juce::AudioBuffer<float> randomSignal (int numChannels, int numSamples, float level, int seed)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    juce::Random random (seed);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
    return b;
}
} // namespace

TEST (OutputStage, WetZeroPassesInputAndClipsAbove095)
{
    auto s = makeStage (targets (0.0f));
    juce::AudioBuffer<float> host (2, blockSize), wet (2, blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        // The left swings to 1.6 and gets clipped; the right is inverted and peaks at 0.8, so it
        // must come through untouched.
        const float x = 1.6f * std::sin ((float) i * 0.05f);
        host.setSample (0, i, x);
        host.setSample (1, i, -0.5f * x);
        // A wet signal that is clearly not zero, so that any leak at wet level 0 would show.
        wet.setSample (0, i, 0.7f);
        wet.setSample (1, i, -0.3f);
    }
    // A copy, because the pass overwrites host.
    const juce::AudioBuffer<float> input (host);
    EXPECT_EQ (runPass (s, host, wet, 2, 0.0f), 0.0f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
        {
            const auto x = input.getSample (ch, i);
            ASSERT_FLOAT_EQ (host.getSample (ch, i), expectedClip (x)) << ch << " " << i;
            if (std::abs (x) <= 0.95f)
            {
                // Below the threshold the match must be exact: a dry gain of 1 and a wet level of
                // 0 may not change even the last bit.
                ASSERT_EQ (host.getSample (ch, i), x);
            }
        }
}

TEST (OutputStage, ClipKeepsEverySampleBelowOne)
{
    auto s = makeStage (targets (1.0f));
    juce::AudioBuffer<float> host (2, 8), wet (2, 8);
    // From just above the threshold to near the largest float, about 3.4e38. The left adds dry and
    // wet of equal sign, the right of opposite sign.
    const float values[] = { 0.96f, 1.0f, 2.0f, 1.0e6f, 3.0e38f, -0.99f, -50.0f, -3.0e38f };
    for (int i = 0; i < 8; ++i)
    {
        host.setSample (0, i, values[i]);
        host.setSample (1, i, -values[i]);
        wet.setSample (0, i, values[i]);
        wet.setSample (1, i, values[i]);
    }
    runPass (s, host, wet, 2, 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8; ++i)
        {
            ASSERT_TRUE (std::isfinite (host.getSample (ch, i)));
            ASSERT_LT (std::abs (host.getSample (ch, i)), 1.0f) << ch << " " << i;
        }
    // 3e38 + 3e38 overflows to infinity (in the width's mid signal, then in the mix), which becomes 0.
    EXPECT_EQ (host.getSample (0, 4), 0.0f);
}

TEST (OutputStage, KillDryFadesTheDryOutOver20Ms)
{
    auto s = makeStage (targets (1.0f, 1.0f));
    auto t = targets (1.0f, 0.0f);
    // The stage was snapped to full dry, so this move starts the ramp: 20 ms at 48 kHz is 960
    // samples, two blocks.
    s.setTargets (t);

    juce::AudioBuffer<float> host (1, 1920), wet (1, 1920);
    for (int i = 0; i < 1920; ++i)
    {
        host.setSample (0, i, 0.4f);
        wet.setSample (0, i, 0.25f);
    }
    runPass (s, host, wet, 1, 0.0f);
    // halfway through the 960-sample ramp the dry is at half level
    EXPECT_NEAR (host.getSample (0, 479), 0.25f + 0.2f, 1.0e-3f);
    // The ramp ended at sample 960, so the wet alone is left.
    EXPECT_NEAR (host.getSample (0, 1000), 0.25f, 1.0e-6f);
    EXPECT_NEAR (host.getSample (0, 1919), 0.25f, 1.0e-6f);
}

TEST (OutputStage, DuckingZeroNeverChangesTheWet)
{
    auto s = makeStage (targets (1.0f, 0.0f));
    // The detector gets a loud 0.9 while a dry gain of 0 keeps that input out of the output.
    const auto r = mixConstant (s, 0.9f, 0.3f, 50, 0.0f);
    EXPECT_FLOAT_EQ (r.lastOutput, 0.3f);
    EXPECT_EQ (r.reductionDb, 0.0f);
}

TEST (OutputStage, FullDuckingSettlesAt18DbAndRecoversWith140Ms)
{
    auto s = makeStage (targets (1.0f, 0.0f));
    // An envelope of 0.5 lies far enough above 0.03 for full depth: (0.5 - 0.03) * 3.2 = 1.504,
    // limited to 1.
    const auto loud = mixConstant (s, 0.5f, 0.5f, 20, 1.0f); // 200 ms
    // -18 dB is a factor of 10 to the power -18 / 20 = -0.9, about 0.126, so 0.5 falls to about
    // 0.063.
    EXPECT_NEAR (loud.lastOutput, 0.5f * std::pow (10.0f, -0.9f), 1.0e-4f);
    EXPECT_NEAR (loud.reductionDb, -18.0f, 1.0e-4f);

    // After the input stops, envelope = 0.5 exp(-t / 140 ms): ducking ends when it falls to 0.03 (394 ms).
    const double endSeconds = 0.14 * std::log (0.5 / 0.03);
    // 0.394 s is 39.4 blocks, rounded down to 39.
    const int endBlocks = (int) std::floor (endSeconds / 0.01);
    // After 37 blocks, 370 ms, the envelope is about 0.036, still just above 0.03, so the wet is
    // about 0.492 instead of 0.5.
    const auto early = mixConstant (s, 0.0f, 0.5f, endBlocks - 2, 1.0f);
    EXPECT_LT (early.lastOutput, 0.4995f);
    EXPECT_LT (early.reductionDb, 0.0f);

    // Four more blocks bring the silence to 410 ms, past the 394 ms at which ducking ends, so the
    // wet must be back in full.
    const auto late = mixConstant (s, 0.0f, 0.5f, 4, 1.0f);
    EXPECT_FLOAT_EQ (late.lastOutput, 0.5f);
    EXPECT_EQ (late.reductionDb, 0.0f);
}

TEST (OutputStage, DuckingFollowsTheEnvelopeCurve)
{
    auto s = makeStage (targets (1.0f, 0.0f));
    mixConstant (s, 0.5f, 0.5f, 20, 1.0f);
    const auto r = mixConstant (s, 0.0f, 0.5f, 10, 1.0f); // 100 ms of release
    // The depth grows linearly from none at an envelope of 0.03 to full at 0.03 + 1 / 3.2, about
    // 0.34. After 100 ms the envelope is about 0.245, the depth 0.687 and the gain 0.399, so the
    // wet comes out near 0.2.
    const double env = 0.5 * std::exp (-0.1 / 0.14);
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
    // The first two cases sit exactly on the threshold with either sign, where ducking must not
    // have begun. The third is loud on the right alone, which the detector does not listen to.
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
            ASSERT_EQ (runPass (s, host, wet, 2, 1.0f), 0.0f);
            ASSERT_FLOAT_EQ (host.getSample (0, blockSize - 1), 0.2f);
            ASSERT_FLOAT_EQ (host.getSample (1, blockSize - 1), 0.2f);
        }
    }
}

TEST (OutputStage, WidthOneLeavesStereoAlone)
{
    // At full width the stereo pass is the pass on each channel alone (where width does nothing).
    constexpr int n = 4800;
    // 4800 samples are ten blocks, so the comparison also covers the state carried from block to
    // block.
    auto stereo = makeStage (targets (1.0f, 0.0f));
    auto wet = randomSignal (2, n, 0.4f, 7);
    juce::AudioBuffer<float> host (2, n);
    host.clear();
    runPass (stereo, host, wet, 2, 0.0f);

    for (int ch = 0; ch < 2; ++ch)
    {
        auto mono = makeStage (targets (1.0f, 0.0f));
        // Both channels are drawn again although one is used, since the right's values come after
        // the left's in the random sequence.
        auto monoWet = randomSignal (2, n, 0.4f, 7);
        monoWet.copyFrom (0, 0, monoWet, ch, 0, n);
        juce::AudioBuffer<float> monoHost (1, n);
        monoHost.clear();
        runPass (mono, monoHost, monoWet, 1, 0.0f);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (host.getSample (ch, i), monoHost.getSample (0, i), 1.0e-6f) << ch << " " << i;
    }
}

TEST (OutputStage, WidthZeroIsMonoAbove120Hz)
{
    struct Case
    {
        // For these frequencies the formula gives about 0.06, 0.015 and 0.97, and the limits are
        // set around those values. Low frequencies keep their side signal even at width 0.
        float frequencyHz;
        float maxSideRatio, minSideRatio;
    };
    // One-pole side low-pass at 120 Hz: |H| = 1 / sqrt(1 + (f / 120)^2), roughly.
    for (const auto& c : { Case { 2000.0f, 0.07f, 0.0f }, Case { 8000.0f, 0.02f, 0.0f }, Case { 30.0f, 1.01f, 0.9f } })
    {
        auto s = makeStage (targets (1.0f, 0.0f, 0.0f));
        constexpr int n = 48000;
        juce::AudioBuffer<float> wet (2, n), host (2, n);
        host.clear();
        for (int i = 0; i < n; ++i)
        {
            const float x = 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * c.frequencyHz * (float) i / (float) rate);
            wet.setSample (0, i, x); // pure side signal
            wet.setSample (1, i, -x);
        }
        runPass (s, host, wet, 2, 0.0f);

        double side = 0.0, in = 0.0;
        // The first half second is left out so that the filters' start-up does not count.
        for (int i = n / 2; i < n; ++i)
        {
            // Half of left minus right is the side signal. The input is pure side, x and -x, so
            // the ratio is the gain the side got at this frequency.
            const double sv = 0.5 * (host.getSample (0, i) - host.getSample (1, i));
            side += sv * sv;
            const double x = 0.5 * std::sin (2.0 * M_PI * c.frequencyHz * i / rate);
            in += x * x;
        }
        const double ratio = std::sqrt (side / in);
        EXPECT_LT (ratio, c.maxSideRatio) << c.frequencyHz;
        EXPECT_GT (ratio, c.minSideRatio) << c.frequencyHz;
    }
}

// One channel has no side signal, so the two outputs must agree to the last bit, not just closely.
TEST (OutputStage, WidthIsStereoOnly)
{
    juce::AudioBuffer<float> outputs[2];
    for (const float width : { 0.0f, 1.0f })
    {
        auto s = makeStage (targets (1.0f, 1.0f, width));
        juce::AudioBuffer<float> wet (1, 64), host (1, 64);
        for (int i = 0; i < 64; ++i)
        {
            // The wet rises to 0.63 and the dry adds 0.1, so the sum stays below the clip.
            wet.setSample (0, i, (float) i * 0.01f);
            host.setSample (0, i, 0.1f);
        }
        runPass (s, host, wet, 1, 0.0f);
        outputs[width > 0.5f ? 1 : 0] = host;
    }
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (outputs[0].getSample (0, i), outputs[1].getSample (0, i)) << i;
}

TEST (OutputStage, RoutingFeedAndAssembly)
{
    // Serial: the reverb hears driven + delay; the assembly leaves tail + delay.
    // Parallel: it hears driven alone; the assembly leaves tail + 0.75 delay.
    struct Case
    {
        // Serial gives a feed of 0.5 and a wet of 0.25; parallel gives a feed of 0.3 and a wet of
        // 0.05 + 0.15 = 0.2.
        float serialAmount, parallelGain;
        float expectedFeed, expectedWet;
    };
    constexpr float driven = 0.3f, delay = 0.2f, tail = 0.05f;
    constexpr int n = 64;
    for (const auto& c : { Case { 1.0f, 1.0f, driven + delay, tail + delay }, Case { 0.0f, 0.75f, driven, tail + 0.75f * delay } })
    {
        auto t = targets (1.0f, 0.0f);
        t.serialAmount = c.serialAmount;
        t.parallelDelayGain = c.parallelGain;
        auto s = makeStage (t);

        juce::AudioBuffer<float> wet (2, n), drivenBuffer (2, n), delayBuffer (2, n), host (2, n), expected (2, n);
        host.clear();
        for (int ch = 0; ch < 2; ++ch)
        {
            juce::FloatVectorOperations::fill (drivenBuffer.getWritePointer (ch), driven, n);
            juce::FloatVectorOperations::fill (delayBuffer.getWritePointer (ch), delay, n);
            juce::FloatVectorOperations::fill (expected.getWritePointer (ch), c.expectedWet, n);
        }
        // The feed has to overwrite wet, not add to it: the buffer has not been cleared before
        // this call.
        s.feedSerial (wet, drivenBuffer, delayBuffer, 2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                ASSERT_FLOAT_EQ (wet.getSample (ch, i), c.expectedFeed);
                wet.setSample (ch, i, wet.getSample (ch, i) + tail); // what a reverb with no pre-delay adds
            }
        runPass (s, host, wet, 2, 0.0f, &drivenBuffer, &delayBuffer);
        // The expected step gets the same high cut as the stage, so the samples can be compared
        // from the first one, before the filter settles.
        expected = throughHighCut (expected);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (host.getSample (ch, i), expected.getSample (ch, i), 1.0e-6f) << ch << " " << i;
        // By the last sample the filter has settled, so the plain constant must be there.
        EXPECT_NEAR (host.getSample (0, n - 1), c.expectedWet, 1.0e-6f);
    }
}

TEST (OutputStage, RoutingChangeFeedStopsWithin20Ms)
{
    auto s = makeStage (targets (1.0f, 0.0f));
    auto parallel = targets (1.0f, 0.0f);
    parallel.serialAmount = 0.0f;
    parallel.parallelDelayGain = 0.75f;
    // The stage was snapped to serial, so the serial amount now ramps from 1 to 0 and the delay's
    // gain in the output from 1 to 0.75.
    s.setTargets (parallel);

    juce::AudioBuffer<float> wet (1, 480), driven (1, 480), delay (1, 480), host (1, 480), expected (1, 480);
    // With nothing driven, the feed is the delay's share alone and can be read directly.
    driven.clear();
    host.clear();
    // Half scale: the high cut's first samples overshoot, and the clip must not touch them.
    constexpr float delayLevel = 0.5f;
    juce::FloatVectorOperations::fill (delay.getWritePointer (0), delayLevel, 480);

    // One value per sample, shared by feed and assembly: a 960-sample ramp. The assembly takes
    // out exactly what the feed put in, whatever the block size.
    s.feedSerial (wet, driven, delay, 1, 480);
    // The ramp has already moved one step at the first sample, 959 / 960, and is at one half after
    // 480 steps.
    EXPECT_NEAR (wet.getSample (0, 0), delayLevel * (1.0f - 1.0f / 960.0f), 1.0e-5f);
    EXPECT_NEAR (wet.getSample (0, 479), delayLevel * 0.5f, 1.0e-5f);
    runPass (s, host, wet, 1, 0.0f, &driven, &delay);
    // What is left is the delay at a gain falling from 1 towards 0.75; after this block it stands
    // at 0.875, so the level is 0.4375.
    for (int i = 0; i < 480; ++i)
        expected.setSample (0, i, delayLevel * (1.0f - 0.25f * (float) (i + 1) / 960.0f));
    expected = throughHighCut (expected);
    for (int i = 0; i < 480; ++i)
        ASSERT_NEAR (host.getSample (0, i), expected.getSample (0, i), 1.0e-5f) << i;
    // The second block takes the ramp to its end at 960 samples. The third feed must then be
    // exactly 0, not merely small, for the reverb to hear nothing more of the delay.
    s.feedSerial (wet, driven, delay, 1, 480);
    runPass (s, host, wet, 1, 0.0f, &driven, &delay);
    s.feedSerial (wet, driven, delay, 1, 480);
    EXPECT_EQ (wet.getSample (0, 0), 0.0f);
}

TEST (OutputStage, ResetClearsTheEnvelope)
{
    auto s = makeStage (targets (1.0f, 0.0f));
    // 50 ms of loud input raise the envelope. Without the reset, a release of 140 ms would leave
    // the next 10 ms block clearly ducked.
    mixConstant (s, 0.8f, 0.5f, 5, 1.0f);
    s.reset();
    const auto r = mixConstant (s, 0.0f, 0.5f, 1, 1.0f);
    // The wet at full level also shows that reset keeps the targets and clears just the running
    // state.
    EXPECT_FLOAT_EQ (r.lastOutput, 0.5f);
    EXPECT_EQ (r.reductionDb, 0.0f);
}
