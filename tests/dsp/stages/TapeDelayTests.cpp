#include <map>
#include <gtest/gtest.h>
#include "StageTestSignals.h"
#include "dsp/stages/TapeDelay.h"
#include "dsp/primitives/ReadHeads.h"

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
    if (numChannels > 1)
        buffer.setSample (1, 0, right);
    return buffer;
}
} // namespace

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

TEST (TapeDelay, WithoutFeedbackAnImpulseGivesOneEchoOneDelayLater)
{
    constexpr int t = 6000;
    Rig rig (targets ((float) t, 0.0f, 1.0f, 0.0f), 0.5f);
    const auto out = rig.run (impulse (2, 4 * t, 1.0f, -0.5f));

    // The first echo sample is the impulse through the tone path: 110 Hz high-pass, 5500 Hz low-pass, saturator.
    OnePole low, high;
    low.setLowpassCorner (110.0f, rate);
    high.setLowpassCorner (5500.0f, rate);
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
        EXPECT_LT (peak (data, t + 2000, 4 * t), 1.0e-7f) << "channel " << ch;
    }
}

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
    constexpr int t = sixtyFourthAt120, firstPart = 2 * t - 500;
    Rig rig (targets ((float) t, 0.5f, 0.0f, 0.0f));
    Rig reference (targets ((float) t, 0.5f, 1.0f, 0.0f));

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
    juce::AudioBuffer<float> silence (2, 2 * t + 500);
    silence.clear();
    const auto later = rig.run (silence);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_GT (peak (heard.getReadPointer (ch), 3 * t, 3 * t + 500), 1.0e-3f);
        for (int i = 3 * t; i < 3 * t + 500; ++i)
            ASSERT_NEAR (later.getSample (ch, i - firstPart), heard.getSample (ch, i), 1.0e-6f) << i;
    }
}

namespace
{
struct Change
{
    int atSample;
    float delaySamples;
};

/** Energy of a window of whole periods that lies off the harmonics of its period, relative to all
    of it: a steady tone gives 0, an echo played fast or slow nearly 1. */
double offHarmonicShare (const float* data, int start, int period, int periods)
{
    const int n = period * periods;
    double total = 0.0, onHarmonics = 0.0;
    for (int i = 0; i < n; ++i)
        total += (double) data[start + i] * data[start + i];
    for (int k = periods; k < n / 2; k += periods)
    {
        double c = 0.0, s = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double phase = 2.0 * pi * k * i / n;
            c += data[start + i] * std::cos (phase);
            s += data[start + i] * std::sin (phase);
        }
        onHarmonics += 2.0 * (c * c + s * s) / n;
    }
    return total > 0.0 ? std::max (0.0, total - onHarmonics) / total : 0.0;
}
} // namespace

// Each head reads forward at a steady speed: gliding within the bend, held while crossfading, and
// a change during a crossfade starts from the head heard when it ends. Every move arrives exactly.
TEST (TapeDelay, ReadPositionsNeverRunBackwardsOrStandStill)
{
    struct Case
    {
        const char* name;
        float startDelay;
        std::vector<Change> changes;
    };
    std::vector<Change> everyBlock, drag;
    for (int k = 0; k < 750; ++k)
        everyBlock.push_back ({ 64 * k, k % 2 == 0 ? 6000.0f : 24000.0f });
    for (int k = 0; k < 47; ++k) // a knob dragged from 1/64 to 4 Bars in 0.5 s, 512-sample blocks
    {
        const int division = k * 8 / 46;
        drag.push_back ({ 512 * k, 1500.0f * std::pow (2.0f, (float) division) });
    }
    std::vector<Change> ramp; // 120 to 140 BPM over 4 s at 1/4, one step per 4096-sample block
    for (int k = 0; k <= 47; ++k)
        ramp.push_back ({ 4096 * k, 24000.0f * 120.0f / (120.0f + 20.0f * (float) k / 47.0f) });

    const Case cases[] = {
        { "small glide", 24000.0f, { { 0, 24080.0f } } },
        { "1/4 to 1/16", 24000.0f, { { 0, 6000.0f } } },
        { "1/4 to 2 Bars", 24000.0f, { { 0, 192000.0f } } },
        { "120 to 60 BPM", 24000.0f, { { 0, 48000.0f } } },
        { "three changes 10 ms apart", 24000.0f, { { 0, 6000.0f }, { 480, 96000.0f }, { 960, 3000.0f } } },
        { "glide, then a division change in it", 24000.0f, { { 0, 24100.0f }, { 700, 12000.0f } } },
        { "a step every 64-sample block", 12000.0f, everyBlock },
        { "knob dragged across the divisions", 1500.0f, drag },
        { "tempo ramp", 24000.0f, ramp },
    };

    for (const auto& c : cases)
    {
        ReadHeads heads;
        heads.reset (rate, TapeDelay::delayTimeRampSeconds, TapeDelay::delayTimeMaxBend);
        heads.setCurrentAndTargetValue (c.startDelay);
        const int rampSamples = (int) (TapeDelay::delayTimeRampSeconds * rate);
        const int end = c.changes.back().atSample + 2 * rampSamples + 1;
        // What is heard, as weight per delay: a held head keeps its delay, so a jump shows as a
        // weight that changes faster than the smooth crossfade can.
        auto heard = [] (const ReadHeads& h) {
            std::map<float, float> weights;
            for (int head = 0; head < h.getNumHeads(); ++head)
                weights[h.getHeadDelay (head)] += h.isFading() ? h.getHeadWeight (head) : 1.0f;
            return weights;
        };
        size_t next = 0;
        auto last = heard (heads);
        float lastDelay = heads.getDelay();
        bool wasFading = false;
        for (int i = 0; i < end; ++i)
        {
            if (next < c.changes.size() && c.changes[next].atSample == i)
                heads.setTargetValue (c.changes[next++].delaySamples);
            heads.next();

            // A head's read position moves by 1 minus its change of delay per sample.
            const auto now = heard (heads);
            if (! wasFading && ! heads.isFading())
            {
                ASSERT_LE (std::abs (heads.getDelay() - lastDelay), TapeDelay::delayTimeMaxBend * 1.001f) << c.name << ", sample " << i;
            }
            else
            {
                auto all = last;
                all.insert (now.begin(), now.end());
                for (const auto& [delay, weight] : all)
                {
                    const float before = last.count (delay) > 0 ? last.at (delay) : 0.0f;
                    const float after = now.count (delay) > 0 ? now.at (delay) : 0.0f;
                    ASSERT_LE (std::abs (after - before), 1.6f / (float) rampSamples) << c.name << ": the head at " << delay << " jumped at sample " << i;
                }
            }
            last = now;
            lastDelay = heads.getDelay();
            wasFading = heads.isFading();
        }
        EXPECT_FALSE (heads.isMoving()) << c.name;
        EXPECT_EQ (heads.getDelay(), c.changes.back().delaySamples) << c.name;
    }
}

// A steady tone with feedback and a burst: after a change the echo keeps the tone's pitch outside
// the crossfade and its repeats, and a burst 200 ms later returns after the new time.
TEST (TapeDelay, AfterAChangeEchoesKeepPitchAndTakeTheNewTime)
{
    struct Case
    {
        const char* name;
        int numChannels;
        float pingPong;
        float from;
        std::vector<Change> changes;
    };
    const Case cases[] = {
        { "1/4 to 1/16", 2, 0.0f, 24000.0f, { { 0, 6000.0f } } },
        { "1/4 to 1/16, ping-pong", 2, 1.0f, 24000.0f, { { 0, 6000.0f } } },
        { "1/4 to 1 Bar, mono", 1, 0.0f, 24000.0f, { { 0, 96000.0f } } },
        { "1/4 to 1/2, mono ping-pong", 1, 1.0f, 24000.0f, { { 0, 48000.0f } } },
        { "1/16 to 1/4 to 1/8, 10 ms apart", 2, 0.0f, 6000.0f, { { 0, 24000.0f }, { 480, 12000.0f } } },
        { "1/4 to 1/4 plus a drift", 2, 0.0f, 24000.0f, { { 0, 24050.0f } } },
    };

    constexpr int period = 128, blockSize = 512, window = 15 * period; // 375 Hz, 40 ms windows
    for (const auto& c : cases)
    {
        // Late enough that the new time reads a line where the fade-in's echoes have died away.
        const float to = c.changes.back().delaySamples;
        const int changeAt = blockSize * (int) std::ceil ((to + 8.0f * c.from) / blockSize);
        const int burstAt = changeAt + c.changes.back().atSample + 9600, length = burstAt + (int) to + 4800;
        auto tone = makeSine (c.numChannels, length, rate / period, rate, 0.25f);
        for (int ch = 0; ch < c.numChannels; ++ch) // faded in: no onset goes round the loop
            for (int i = 0; i < 4800; ++i)
                tone.setSample (ch, i, tone.getSample (ch, i) * (float) (0.5 - 0.5 * std::cos (pi * i / 4800)));
        auto burst = makeNoise (c.numChannels, length, 3);
        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            for (int i = 0; i < length; ++i)
                burst.setSample (ch, i, i >= burstAt && i < burstAt + 960 ? 0.5f * burst.getSample (ch, i) : 0.0f);
        }

        for (const bool withBurst : { false, true })
        {
            const auto& input = withBurst ? burst : tone;
            const float feedback = withBurst ? 0.0f : 0.5f;
            Rig changed (targets (c.from, feedback, 1.0f, c.pingPong), 0.0f, blockSize);
            Rig reference (targets (to, feedback, 1.0f, c.pingPong), 0.0f, blockSize);
            const auto heard = reference.run (input, blockSize);

            juce::AudioBuffer<float> out (c.numChannels, length), block (c.numChannels, blockSize), o (c.numChannels, blockSize);
            size_t next = 0;
            for (int start = 0; start < length; start += blockSize)
            {
                while (next < c.changes.size() && changeAt + c.changes[next].atSample <= start)
                    changed.delay.setTargets (targets (c.changes[next++].delaySamples, feedback, 1.0f, c.pingPong));
                const int n = std::min (blockSize, length - start);
                for (int ch = 0; ch < c.numChannels; ++ch)
                    block.copyFrom (ch, 0, input, ch, start, n);
                changed.delay.process (block, o, c.numChannels, n, changed.width);
                for (int ch = 0; ch < c.numChannels; ++ch)
                    out.copyFrom (ch, start, o, ch, 0, n);
            }

            if (withBurst)
            {
                // The echo starts the new time after the burst (the tone path rounds its onset).
                for (int ch = 0; ch < c.numChannels; ++ch)
                {
                    const auto* data = out.getReadPointer (ch);
                    int onset = -1;
                    for (int i = burstAt; i < length && onset < 0; ++i)
                        onset = std::abs (data[i]) > 1.0e-3f ? i : -1;
                    if (c.pingPong > 0.5f && ch == 1)
                        continue; // ping-pong's first echo is on the left
                    EXPECT_NEAR (onset - burstAt, to, 96.0f) << c.name << ", channel " << ch;
                }
                continue;
            }

            // Windows from the first change on, except the crossfades (at most 60 ms from the
            // last change) and their repeats one new delay time later each.
            const int firstChange = changeAt + c.changes.front().atSample, lastChange = changeAt + c.changes.back().atSample;
            for (int ch = 0; ch < c.numChannels; ++ch)
            {
                for (int start = firstChange; start + window <= length; start += window)
                {
                    bool nearAFade = false;
                    for (int repeat = 0; firstChange + repeat * (int) to < length; ++repeat)
                        nearAFade = nearAFade || (start + window > firstChange + repeat * (int) to && start < lastChange + 2880 + repeat * (int) to);
                    if (nearAFade)
                        continue;
                    const double share = offHarmonicShare (out.getReadPointer (ch), start, period, window / period);
                    const double referenceShare = offHarmonicShare (heard.getReadPointer (ch), start, period, window / period);
                    ASSERT_LT (share, std::max (2.0 * referenceShare, 1.0e-5)) << c.name << ", channel " << ch << ", window at " << start - firstChange;
                }
            }
        }
    }
}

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
    EXPECT_GT (peak (halfImpulseEcho.getReadPointer (0), t, t + 10), 0.2f);
}
