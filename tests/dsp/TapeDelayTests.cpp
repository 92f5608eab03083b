/*
 * Checks a tape delay stage through the samples it returns: echo times, tone, channel routing, mix
 * and glides to a new time. The audio tests build a Rig, which prepares the stage at 48 kHz and
 * snaps its targets, then run impulses or silence through it and look at multiples of the delay
 * time. The stage keeps its state between runs of one Rig, and some tests rely on that to change
 * targets halfway. Exact comparisons with 0 are deliberate where nothing may leak through.
 */
#include <gtest/gtest.h>
#include "StageTestSignals.h"
#include "dsp/TapeDelay.h"

using namespace quarrick;
using namespace quarrick::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int sixtyFourthAt120 = 1500; // "1/64" at 120 BPM and 48 kHz

struct Rig
{
    TapeDelay delay;
    std::atomic<float> width { 0.0f };

    // Snapping the targets after prepare starts the test at the given delay time, with no glide
    // from another one. maxBlock has to cover the block size later passed to run.
    explicit Rig (TapeDelay::Targets targets, float widthValue = 0.0f, int maxBlock = 4096)
    {
        delay.prepare (rate, maxBlock);
        delay.snapTargets (targets);
        width = widthValue;
    }

    /** Runs the input through in blocks of up to maxBlock and returns the stage's output. */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, int blockSize = 4096)
    {
        juce::AudioBuffer<float> out (input.getNumChannels(), input.getNumSamples());
        juce::AudioBuffer<float> in (input.getNumChannels(), blockSize), o (input.getNumChannels(), blockSize);
        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            // The last block may be shorter. Only n samples are copied and processed, so older
            // samples left in the tail of the block buffers don't reach the result.
            const int n = std::min (blockSize, input.getNumSamples() - start);
            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                in.copyFrom (ch, 0, input, ch, start, n);
            delay.process (in, o, input.getNumChannels(), n, width);
            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                out.copyFrom (ch, start, o, ch, 0, n);
        }
        return out;
    }
};

TapeDelay::Targets targets (float delaySamples, float feedback, float mix, float pingPong)
{
    TapeDelay::Targets t;
    t.delaySamples = delaySamples;
    t.feedback = feedback;
    t.mix = mix;
    t.pingPong = pingPong;
    return t;
}

juce::AudioBuffer<float> impulse (int numChannels, int numSamples, float left, float right = 0.0f)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    buffer.setSample (0, 0, left);
    // A mono buffer has no channel 1 to write to; the right value is then ignored.
    if (numChannels > 1)
        buffer.setSample (1, 0, right);
    return buffer;
}
} // namespace

// The expected value is beats x 60 / BPM x rate. For 1/2 at 90 BPM and 96 kHz that is 2 x 0.6667 s
// x 96000 = 128000 samples. The line holds 20 s, 960000 samples at 48 kHz, and the longest delay
// handed out is 2 samples less. The last case works out at 0.375 samples and is raised to 1.
TEST (TapeDelay, EchoTimesFollowDivisionTempoAndRate)
{
    struct Case
    {
        float syncIndex;
        double bpm, sampleRate;
        float expectedSamples;
    };
    const Case cases[] = {
        { 4.0f, 120.0, 48000.0, 24000.0f },   // 1/4
        { 2.0f, 120.0, 48000.0, 6000.0f },    // 1/16
        { 8.0f, 120.0, 48000.0, 384000.0f },  // 4 Bars: 8 s
        { 8.0f, 40.0, 48000.0, 959998.0f },   // 4 Bars at 40 BPM is 24 s: limited to the line
        { 0.0f, 120.0, 48000.0, 1500.0f },    // 1/64
        { 6.0f, 120.0, 44100.0, 88200.0f },   // 1 Bar
        { 5.0f, 90.0, 96000.0, 128000.0f },   // 1/2
        { 3.6f, 120.0, 48000.0, 24000.0f },   // rounds to 1/4
        { -3.0f, 120.0, 48000.0, 1500.0f },   // clamps to 1/64
        { 12.0f, 240.0, 48000.0, 192000.0f }, // clamps to 4 Bars
        { 0.0f, 1000.0, 100.0, 1.0f },        // below one sample
    };

    for (const auto& c : cases)
    {
        TapeDelay stage;
        stage.prepare (c.sampleRate, 64);
        EXPECT_EQ (stage.getMaxDelaySamples(), (int) std::ceil (20.0 * c.sampleRate));
        EXPECT_FLOAT_EQ (TapeDelay::computeDelaySamples (c.syncIndex, c.bpm, c.sampleRate, stage.getMaxDelaySamples()), c.expectedSamples)
            << "sync " << c.syncIndex << " at " << c.bpm << " BPM, " << c.sampleRate << " Hz";
    }
}

// The mix is fully wet and the feedback 0, so the output should hold nothing but one echo starting
// at sample 6000. The channels get impulses of different size and sign, which would show up any
// mixing between them.
TEST (TapeDelay, WithoutFeedbackAnImpulseGivesOneEchoOneDelayLater)
{
    constexpr int t = 6000;
    Rig rig (targets ((float) t, 0.0f, 1.0f, 0.0f), 0.5f);
    const auto out = rig.run (impulse (2, 4 * t, 1.0f, -0.5f));

    // The first echo sample is the impulse through the tone path: 110 Hz high-pass, 5500 Hz low-pass, saturator.
    OnePole low, high;
    low.setLowpassCorner (110.0f, rate);
    high.setLowpassCorner (5500.0f, rate);
    // Subtracting the low-passed signal from the input makes the high-pass; the result is then
    // low-passed and saturated. The filters remember earlier samples, so they are reset before the
    // right channel's value is worked out.
    const auto toned = [&] (float x) { return 0.87f * std::tanh (1.15f * high.process (x - low.process (x))); };
    const float firstLeft = toned (1.0f);
    low.reset();
    high.reset();
    const float firstRight = toned (-0.5f);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* data = out.getReadPointer (ch);
        EXPECT_EQ (peak (data, 0, t), 0.0f) << "channel " << ch;
        EXPECT_NEAR (data[t], ch == 0 ? firstLeft : firstRight, 1.0e-6f) << "channel " << ch;
        // The tail of a 110 Hz one-pole filter shrinks with a time constant of about 69 samples,
        // so 2000 samples later it is far below the limit. The range also covers 2t and 3t, where
        // feedback would have put more echoes.
        EXPECT_LT (peak (data, t + 2000, 4 * t), 1.0e-7f) << "channel " << ch;
    }
}

// The impulse enters on the left only, so the side on which each echo appears shows the path it
// took through the two lines.
TEST (TapeDelay, FeedbackRoutesEchoesBetweenChannels)
{
    struct Case
    {
        float pingPong, width;
        const char* expectedSides; // channel of the echoes at 1, 2 and 3 delay times
    };
    const Case cases[] = {
        { 0.0f, 1.0f, "LRL" }, // full width cross-feeds each line into the other
        { 0.0f, 0.0f, "LLL" }, // each line feeds back its own tap
        { 1.0f, 0.0f, "LRL" }, // ping-pong: the left line feeds the right and back, at any width
        { 1.0f, 0.5f, "LRL" },
        { 1.0f, 1.0f, "LRL" },
    };

    constexpr int t = sixtyFourthAt120;
    for (const auto& c : cases)
    {
        Rig rig (targets ((float) t, 0.6f, 1.0f, c.pingPong), c.width);
        const auto out = rig.run (impulse (2, 4 * t, 1.0f));

        for (int echo = 1; echo <= 3; ++echo)
        {
            // The 400-sample window is well short of the 1500 samples between echoes, so it
            // catches just one of them. Echo 2, for example, is measured from 3000 to 3400.
            const double left = rms (out.getReadPointer (0), echo * t, echo * t + 400);
            const double right = rms (out.getReadPointer (1), echo * t, echo * t + 400);
            const bool expectLeft = c.expectedSides[echo - 1] == 'L';
            EXPECT_GT (expectLeft ? left : right, 1.0e-3) << "ping-pong " << c.pingPong << " width " << c.width << " echo " << echo;
            EXPECT_LT (expectLeft ? right : left, 1.0e-7) << "ping-pong " << c.pingPong << " width " << c.width << " echo " << echo;
        }
    }
}

TEST (TapeDelay, SilentMixKeepsEchoesCirculating)
{
    // The first part ends at sample 2500, after the first echo at 1500 and before the second at
    // 3000.
    constexpr int t = sixtyFourthAt120, firstPart = 2 * t - 500;
    Rig rig (targets ((float) t, 0.5f, 0.0f, 0.0f));
    Rig reference (targets ((float) t, 0.5f, 1.0f, 0.0f));

    // The input impulse falls in the muted part, which must be exactly 0, so the test also shows
    // that the stage's output carries no dry signal.
    const auto input = impulse (2, 4 * t, 1.0f, 1.0f);
    const auto heard = reference.run (input);

    juce::AudioBuffer<float> start (2, firstPart);
    for (int ch = 0; ch < 2; ++ch)
        start.copyFrom (ch, 0, input, ch, 0, firstPart);
    const auto first = rig.run (start);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (peak (first.getReadPointer (ch), 0, firstPart), 0.0f);

    // Raising the mix (a 20 ms ramp) reveals the third echo unchanged.
    rig.delay.setTargets (targets ((float) t, 0.5f, 1.0f, 0.0f));
    // These 3500 samples bring the total to 6000, the length of the reference run. The mix ramp
    // takes 960 samples and ends near 3460, ahead of the third echo at 4500.
    juce::AudioBuffer<float> silence (2, 2 * t + 500);
    silence.clear();
    const auto later = rig.run (silence);
    for (int ch = 0; ch < 2; ++ch)
    {
        // Makes sure the reference echo is really there; otherwise the comparison below could pass
        // on two silences.
        EXPECT_GT (peak (heard.getReadPointer (ch), 3 * t, 3 * t + 500), 1.0e-3f);
        // Index i counts from the start of the whole signal, while later starts at firstPart:
        // sample 4500 is found at 2000.
        for (int i = 3 * t; i < 3 * t + 500; ++i)
            ASSERT_NEAR (later.getSample (ch, i - firstPart), heard.getSample (ch, i), 1.0e-6f) << i;
    }
}

// A new time is reached over 40 ms, or for a longer way at half speed (or double) at most, within
// 2 s: the repeats bend in pitch like tape instead of sweeping backwards through the line.
TEST (TapeDelay, HalvingTheTempoDoublesTheTimeAtHalfSpeed)
{
    constexpr int quarterAt120 = 24000, quarterAt60 = 48000, rampSamples = 48000; // 24000 at 0.5 per sample
    Rig rig (targets ((float) quarterAt120, 0.0f, 1.0f, 0.0f), 0.0f, 480);
    rig.delay.setTargets (targets ((float) quarterAt60, 0.0f, 1.0f, 0.0f));

    juce::AudioBuffer<float> silence (2, rampSamples / 2);
    silence.clear();
    rig.run (silence, 480);
    // Halfway through the ramp the delay should be 24000 + 24000 x 0.5 = 36000 samples, with a
    // small allowance for how the glide advances.
    EXPECT_NEAR (rig.delay.getCurrentDelaySamples(), 0.5f * (quarterAt120 + quarterAt60), 13.0f);
    rig.run (silence, 480);
    EXPECT_FLOAT_EQ (rig.delay.getCurrentDelaySamples(), (float) quarterAt60);

    // With the glide finished, the impulse must return after exactly 48000 samples. The line has
    // held only silence so far, so anything earlier would be a fault in the read position.
    const auto out = rig.run (impulse (2, quarterAt60 + 100, 1.0f), 480);
    EXPECT_EQ (peak (out.getReadPointer (0), 0, quarterAt60), 0.0f);
    EXPECT_GT (std::abs (out.getSample (0, quarterAt60)), 0.3f);

    // A short way still takes 40 ms, and a very long one no more than 2 s.
    rig.delay.setTargets (targets ((float) quarterAt60 - 100.0f, 0.0f, 1.0f, 0.0f));
    // 1920 samples are 40 ms at 48 kHz, so even a move of 100 samples must be complete at the end
    // of this run.
    juce::AudioBuffer<float> ramp (2, 1920);
    ramp.clear();
    rig.run (ramp, 480);
    EXPECT_FLOAT_EQ (rig.delay.getCurrentDelaySamples(), (float) quarterAt60 - 100.0f);
    // The way from 47900 to 1000 is 46900 samples, to be covered within the 96000 samples of 2 s.
    rig.delay.setTargets (targets (1000.0f, 0.0f, 1.0f, 0.0f));
    juce::AudioBuffer<float> twoSeconds (2, 96000);
    twoSeconds.clear();
    rig.run (twoSeconds, 480);
    EXPECT_FLOAT_EQ (rig.delay.getCurrentDelaySamples(), 1000.0f);
}

// The sum is halved: a right input of 1 with a silent left gives 0.5, and so does a mono input of
// 1. Both must match a plain 0.5 impulse sample for sample. Without feedback nothing crosses over,
// so the right output stays at 0.
TEST (TapeDelay, PingPongFeedsTheMonoSumIntoTheLeftLine)
{
    constexpr int t = sixtyFourthAt120;
    Rig straight (targets ((float) t, 0.0f, 1.0f, 0.0f));
    const auto halfImpulseEcho = straight.run (impulse (1, 2 * t, 0.5f));

    Rig mono (targets ((float) t, 0.0f, 1.0f, 1.0f));
    const auto monoEcho = mono.run (impulse (1, 2 * t, 1.0f));

    Rig stereo (targets ((float) t, 0.0f, 1.0f, 1.0f));
    const auto stereoEcho = stereo.run (impulse (2, 2 * t, 0.0f, 1.0f)); // right input only

    for (int i = 0; i < 2 * t; ++i)
    {
        ASSERT_EQ (monoEcho.getSample (0, i), halfImpulseEcho.getSample (0, i)) << i;
        ASSERT_EQ (stereoEcho.getSample (0, i), halfImpulseEcho.getSample (0, i)) << i;
        ASSERT_EQ (stereoEcho.getSample (1, i), 0.0f) << i;
    }
    // Guards against the equalities above holding merely because every output is silent.
    EXPECT_GT (peak (halfImpulseEcho.getReadPointer (0), t, t + 10), 0.2f);
}
