/*
 * Tests FdnReverb from both sides: its getters are compared with formulas for line lengths,
 * delays, loop gains and damping poles, and its sound is judged by energy, brightness and decay. A
 * reverb must be prepared before it is given size and damping; process() then adds the tail to the
 * input in place, so tests that need the tail alone subtract the input. Further tests cover the
 * timing of size changes, equality of the wide and baseline kernels, and the quiet tail that
 * SpaceEngine relies on to sleep. The last one checks accumulatePhase against a plain running sum.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <numeric>
#include <vector>
#include <juce_core/juce_core.h>
#include "dsp/stages/FdnReverb.h"
#include "dsp/primitives/LfoPhase.h"
#include "dsp/frame/SpaceEngine.h"
#include "dsp/simd/Simd.h"

using quarrick::FdnReverb;

namespace
{
struct Tail
{
    std::vector<float> left, right;
};

/** Runs an impulse of 1 into the left input and returns only the added tail. */
Tail impulseTail (FdnReverb& reverb, int numSamples)
{
    Tail t { std::vector<float> ((size_t) numSamples, 0.0f), std::vector<float> ((size_t) numSamples, 0.0f) };
    t.left[0] = 1.0f;
    reverb.process (t.left.data(), t.right.data(), numSamples);
    // The dry impulse comes through unchanged at sample 0, so taking 1 off leaves the tail. The
    // right input was silent and needs no correction.
    t.left[0] -= 1.0f;
    return t;
}

// Sums in double, since a float total over 48000 squares would lose the small late ones. The end
// is clipped to the vector, and an empty range gives 0.
double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        e += (double) x[i] * x[i];
    return e;
}

/** Energy of the first difference: a crude high-band measure, high for bright signals. */
double highBandEnergy (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    // Starts at 1 at the earliest because each step reads the sample before it.
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
    {
        const double d = (double) x[i] - x[i - 1];
        e += d * d;
    }
    return e;
}

// Prepares first and sets the size second: on an unprepared reverb the setting leaves the feedback
// gains at 0. As no audio has run yet, the returned reverb also serves as the reference for one
// that has arrived at its size by a ramp.
FdnReverb makeReverb (double rate, float size, float damping)
{
    FdnReverb r;
    r.prepare (rate);
    r.setSizeAndDamping (size, damping);
    return r;
}
} // namespace

TEST (FdnReverb, BufferLengthsAt48k)
{
    FdnReverb r;
    r.prepare (48000.0);
    // Each line holds its delay at size 1, rounded up, plus 4 samples. The first is 29.7 ms x 1.8
    // x 48 = 2566.08, rounded up to 2567, hence 2571; the last is 6367.68, hence 6372.
    const std::array<int, 8> lines { 2571, 3227, 3556, 4143, 4610, 5180, 5802, 6372 };
    const std::array<int, 4> diffusers { 211, 144, 297, 182 };
    EXPECT_EQ (r.getLineLengths(), lines);
    EXPECT_EQ (r.getDiffuserLengths(), diffusers);
}

TEST (FdnReverb, LowRatesFallBackTo44100)
{
    // 8000 Hz itself still falls back; 8001 Hz below is the first whole rate taken as given.
    for (double rate : { -1.0, 0.0, 8000.0 })
    {
        FdnReverb r;
        r.prepare (rate);
        EXPECT_DOUBLE_EQ (r.getSampleRate(), 44100.0) << rate;
    }
    FdnReverb r;
    r.prepare (8001.0);
    EXPECT_DOUBLE_EQ (r.getSampleRate(), 8001.0);
}

TEST (FdnReverb, UnpreparedDoesNothing)
{
    FdnReverb r;
    r.setSizeAndDamping (0.5f, 0.5f);
    EXPECT_FLOAT_EQ (r.getFeedbackGains()[0], 0.0f);

    std::vector<float> x { 1.0f, 0.5f, -0.25f };
    auto y = x;
    // Both channels point to the same buffer, the way mono is passed in. Unprepared, the call must
    // leave every sample exactly as it was.
    r.process (y.data(), y.data(), (int) y.size());
    EXPECT_EQ (x, y);
}

TEST (FdnReverb, LeftImpulseGivesDifferentTailsOnBothSides)
{
    auto r = makeReverb (48000.0, 0.5f, 0.5f);
    const auto t = impulseTail (r, 48000);

    const auto eL = energy (t.left, 0, t.left.size());
    const auto eR = energy (t.right, 0, t.right.size());
    EXPECT_GT (eL, 1.0e-3);
    EXPECT_GT (eR, 1.0e-3);

    double diff = 0.0;
    for (size_t i = 0; i < t.left.size(); ++i)
        diff += std::pow ((double) t.left[i] - t.right[i], 2.0);
    // The summed squared difference equals eL + eR minus twice the cross product of the sides.
    // Identical tails would give 0 and unrelated ones about eL + eR, so this demands more than a
    // token difference.
    EXPECT_GT (diff, 0.1 * (eL + eR));

    for (size_t i = 0; i < t.left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (t.left[i]));
        ASSERT_TRUE (std::isfinite (t.right[i]));
    }
}

TEST (FdnReverb, LoopGainsMatchDecayTime)
{
    struct Case
    {
        double rate;
        float size;
        double t60Seconds;
        double scale;
    };
    // The three sizes fit a decay time of 0.55 + 8.45 size² seconds and a delay scale of 0.42 +
    // 1.38 size: size 0.5 gives 0.55 + 2.1125 = 2.6625 s and 1.11.
    const Case cases[] = {
        { 48000.0, 0.0f, 0.55, 0.42 },
        { 48000.0, 0.5f, 2.6625, 1.11 },
        { 48000.0, 1.0f, 9.0, 1.8 },
        { 44100.0, 1.0f, 9.0, 1.8 },
        { 192000.0, 0.0f, 0.55, 0.42 },
    };
    const double baseMs[] = { 29.7, 37.3, 41.1, 47.9, 53.3, 59.9, 67.1, 73.7 };

    for (const auto& c : cases)
    {
        auto r = makeReverb (c.rate, c.size, 0.3f);
        for (size_t i = 0; i < 8; ++i)
        {
            const double delay = r.getTargetDelays()[i];
            EXPECT_NEAR (delay, baseMs[i] * 0.001 * c.scale * c.rate, 0.01) << c.rate << " " << c.size << " line " << i;
            EXPECT_LE (delay, r.getLineLengths()[i] - 4);
            // A decay of 60 dB is a factor of 10^-3, and one pass through a line takes its share
            // of that. At size 1 and 48 kHz the first line is 2566.08 samples of 432000, so its
            // gain is 10^-0.01782, about 0.960. This is the highest gain among these cases, so the
            // 0.985 cap never hides the formula.
            EXPECT_NEAR (r.getFeedbackGains()[i], std::pow (10.0, -3.0 * delay / (c.t60Seconds * c.rate)), 1.0e-5);
            EXPECT_LE (r.getFeedbackGains()[i], 0.985f);
        }
    }
}

TEST (FdnReverb, SettingsAreClampedAndBounded)
{
    for (float size : { -3.0f, 2.0f, 1.0f })
    {
        // Sizes outside 0 to 1 and a damping of 5 must end at the nearest limit. With damping held
        // at 1 the pole is exp (-2 pi 1600 / 22050), about 0.634, whatever the size.
        auto r = makeReverb (22050.0, size, 5.0f);
        for (size_t i = 0; i < 8; ++i)
        {
            EXPECT_GE (r.getTargetDelays()[i], 4.0f);
            EXPECT_LE (r.getTargetDelays()[i], (float) (r.getLineLengths()[i] - 4));
            EXPECT_LE (r.getFeedbackGains()[i], 0.985f);
            EXPECT_GT (r.getFeedbackGains()[i], 0.0f);
        }
        // damping clamped to 1: 1600 Hz
        EXPECT_NEAR (r.getDampingFilters()[0].pole, std::exp (-2.0 * M_PI * 1600.0 / 22050.0), 1.0e-6);
    }
}

TEST (FdnReverb, DampingDarkensTheTail)
{
    auto bright = makeReverb (48000.0, 0.6f, 0.0f);
    auto dark = makeReverb (48000.0, 0.6f, 1.0f);
    const auto tb = impulseTail (bright, 48000);
    const auto td = impulseTail (dark, 48000);

    // Late tail, after the first passes through the lines.
    const size_t from = 9600, to = 48000;
    // Dividing by the tail's own energy takes out its level, so a dark tail that is also quieter
    // is judged by its spectrum alone.
    const auto ratioBright = highBandEnergy (tb.left, from, to) / energy (tb.left, from, to);
    const auto ratioDark = highBandEnergy (td.left, from, to) / energy (td.left, from, to);
    EXPECT_LT (ratioDark, 0.25 * ratioBright);
}

TEST (FdnReverb, DecayFollowsSize)
{
    // Energy in 100 ms windows; the level drop per second gives the measured decay time.
    struct Case
    {
        float size;
        double t60Seconds;
    };
    for (const auto& c : { Case { 0.0f, 0.55 }, Case { 0.5f, 2.6625 }, Case { 1.0f, 9.0 } })
    {
        constexpr double rate = 48000.0;
        auto r = makeReverb (rate, c.size, 0.0f);
        // The length puts the two windows 0.8 decay times apart, so an ideal tail drops by about
        // 48 dB between them at each size. At size 0 that is 0.74 s or 35520 samples, with the
        // windows starting at 9600 and 30720: 0.44 s of a 0.55 s decay.
        const int numSamples = (int) (rate * (c.t60Seconds * 0.8 + 0.3));
        const auto t = impulseTail (r, numSamples);

        const auto window = (size_t) (0.1 * rate);
        const auto startA = (size_t) (0.2 * rate);
        const auto startB = (size_t) numSamples - window;
        const auto eA = energy (t.left, startA, startA + window) + energy (t.right, startA, startA + window);
        const auto eB = energy (t.right, startB, startB + window) + energy (t.left, startB, startB + window);
        const auto dropDb = 10.0 * std::log10 (eA / eB);
        // Stretches the measured drop to 60 dB: 48 dB over 0.44 s gives back 0.55 s.
        const auto measuredT60 = 60.0 * (double) (startB - startA) / rate / dropDb;

        // The 160 Hz partial low cut and damping shorten it a little; the order of magnitude must hold.
        EXPECT_GT (measuredT60, 0.6 * c.t60Seconds) << "size " << c.size;
        EXPECT_LT (measuredT60, 1.3 * c.t60Seconds) << "size " << c.size;
    }
}

// Every size change arrives in 25 ms (a small one by a linear glide, a large one by a crossfade
// between each line's old and new length); a change during a crossfade follows it. Then the
// network rests as if it had been set there from the start: same lengths, gains and filters.
TEST (FdnReverb, SizeChangesArriveAndRestAsIfSetFromTheStart)
{
    constexpr double rate = 48000.0;
    constexpr int ramp = 1200; // 25 ms
    struct Step
    {
        int atSample;
        float size, damping;
    };
    struct Case
    {
        const char* name;
        float size, damping;
        std::vector<Step> steps;
        // In the last case the second change comes at 480, during the first crossfade. It waits
        // for that to end at 1200 and then takes its own 1200 samples, so the network arrives at
        // 2400.
        int arrivesAfter; // samples from the first step
        bool glides;
    };
    const Case cases[] = {
        { "0.5 to 0.51", 0.5f, 0.5f, { { 0, 0.51f, 0.5f } }, ramp, true },
        { "0 to 1", 0.0f, 0.5f, { { 0, 1.0f, 0.5f } }, ramp, false },
        { "1 to 0 and darker", 1.0f, 0.0f, { { 0, 0.0f, 1.0f } }, ramp, false },
        { "0.2 to 0.9, then 0.4 10 ms later", 0.2f, 0.5f, { { 0, 0.9f, 0.5f }, { 480, 0.4f, 0.5f } }, 2 * ramp, false },
    };

    for (const auto& c : cases)
    {
        auto r = makeReverb (rate, c.size, c.damping);
        const auto start = r.getCurrentDelays();
        juce::Random random (5);
        std::vector<float> l (64), rr (64);
        int done = 0;
        // Feeds noise in blocks of up to 64 samples and counts them in done, so that later calls
        // can ask for the distance to an absolute position. A count of 0 runs nothing, as for a
        // step at sample 0.
        auto run = [&] (int count) {
            for (int k = 0; k < count; k += 64)
            {
                for (size_t j = 0; j < l.size(); ++j)
                    l[j] = rr[j] = 0.1f * (random.nextFloat() - 0.5f);
                r.process (l.data(), rr.data(), std::min (64, count - k));
            }
            done += count;
        };

        run (4800);
        // The warm-up filled the lines with signal; from here on done counts from the first step.
        done = 0;
        for (size_t s = 0; s < c.steps.size(); ++s)
        {
            run (c.steps[s].atSample - done);
            r.setSizeAndDamping (c.steps[s].size, c.steps[s].damping);
        }
        const auto target = r.getTargetDelays();
        if (c.glides)
        {
            // Halfway through a linear glide, at sample 600, each delay must be midway between its
            // old and new length.
            run (ramp / 2 - done);
            for (size_t i = 0; i < 8; ++i)
                EXPECT_NEAR (r.getCurrentDelays()[i], start[i] + 0.5f * (target[i] - start[i]), 0.001f) << c.name << ", line " << i;
        }
        // Stops one sample short, so the two checks below pin the arrival to the exact sample:
        // still moving after 1199, at rest after 1200.
        run (c.arrivesAfter - 1 - done);
        EXPECT_FALSE (r.isResting()) << c.name;
        run (1);
        EXPECT_TRUE (r.isResting()) << c.name;

        const auto fresh = makeReverb (rate, c.steps.back().size, c.steps.back().damping);
        // Exact equality: an arrival that kept the rounding gathered along a glide, instead of
        // landing on the target itself, would fail.
        EXPECT_EQ (r.getCurrentDelays(), fresh.getTargetDelays()) << c.name;
        EXPECT_EQ (r.getTargetDelays(), fresh.getTargetDelays()) << c.name;
        EXPECT_EQ (r.getCurrentGains(), fresh.getCurrentGains()) << c.name;
        for (size_t i = 0; i < 8; ++i)
        {
            EXPECT_EQ (r.getDampingFilters()[i].gain, fresh.getDampingFilters()[i].gain) << c.name;
            EXPECT_EQ (r.getDampingFilters()[i].pole, fresh.getDampingFilters()[i].pole) << c.name;
        }
    }
}

TEST (FdnReverb, HugeSustainedInputStaysBounded)
{
    // The saturator bounds the loop: even a full-scale square wave at size 1 cannot run away.
    auto r = makeReverb (44100.0, 1.0f, 0.0f);
    std::vector<float> l (44100 * 4), rr (44100 * 4);
    // Half periods of 50 samples make a 441 Hz square wave at 44.1 kHz, held for four seconds in
    // both channels.
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = rr[i] = ((i / 50) % 2 == 0) ? 1.0f : -1.0f;
    r.process (l.data(), rr.data(), (int) l.size());
    float peak = 0.0f;
    for (size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (rr[i]));
        peak = std::max ({ peak, std::abs (l[i]), std::abs (rr[i]) });
    }
    EXPECT_LT (peak, 10.0f);
}

// The AVX2 kernel reads in windows away from size glides and per sample during them; either way it
// must give exactly what the baseline kernel gives, at every rate, in mono and stereo.
TEST (FdnReverb, WideKernelMatchesBaselineExactly)
{
    if (! quarrick::simd::useAvx2())
        GTEST_SKIP() << "this CPU or build has no AVX2 kernels";

    for (const double rate : { 8000.0, 44100.0, 192000.0 })
    {
        for (const bool mono : { false, true })
        {
            FdnReverb wide, baseline;
            wide.prepare (rate);
            // The kernel is chosen in prepare(), so this switch matters only around the baseline's
            // call; the checks below show that it keeps its kernel afterwards. Kernels are allowed
            // again before those ASSERTs, which leave the test on failure and would otherwise keep
            // them off for later tests.
            quarrick::simd::setWideKernelsAllowed (false);
            baseline.prepare (rate);
            quarrick::simd::setWideKernelsAllowed (true);
            ASSERT_TRUE (wide.usesWideKernel());
            ASSERT_FALSE (baseline.usesWideKernel());

            juce::Random random (17);
            const int total = (int) rate; // one second
            std::vector<float> l ((size_t) total), r ((size_t) total);
            for (int i = 0; i < total; ++i)
            {
                l[(size_t) i] = 0.8f * (random.nextFloat() * 2.0f - 1.0f);
                r[(size_t) i] = 0.8f * (random.nextFloat() * 2.0f - 1.0f);
            }
            auto l2 = l, r2 = r;

            for (int start = 0; start < total;)
            {
                const int n = std::min (1 + random.nextInt (700), total - start);
                // Size jumps now and then (crossfades) and drifts (glides), through blocks of every length.
                const auto size = ((start / (total / 5)) % 2 == 0 ? 0.1f : 0.9f) + 0.002f * (float) ((start / (total / 40)) % 3);
                // Both reverbs get the same size before the same block. It alternates between 0.1
                // and 0.9 every fifth of the run, and a drift of 0, 0.002 or 0.004 changes every
                // fortieth.
                wide.setSizeAndDamping (size, 0.4f);
                baseline.setSizeAndDamping (size, 0.4f);
                // In mono both arguments are the same pointer, so the reverb reads and writes one
                // buffer and r is left alone.
                wide.process (l.data() + start, mono ? l.data() + start : r.data() + start, n);
                baseline.process (l2.data() + start, mono ? l2.data() + start : r2.data() + start, n);
                start += n;
            }
            EXPECT_EQ (l, l2) << rate << (mono ? " mono" : " stereo");
            EXPECT_EQ (r, r2) << rate << (mono ? " mono" : " stereo");
        }
    }
}

// The engine sleeps once its output has stayed below -60 dBFS for a while, without looking into the
// reverb's lines: that holds only if a tail that quiet for that long never grows back (after 50 ms
// it does, by up to 3 dB). Loud noise into every size and damping the programs use, and beyond;
// the whole tail is watched, at full level.
TEST (FdnReverb, AQuietTailNeverGrowsBackAboveMinus60Dbfs)
{
    constexpr double rate = 48000.0;
    // Level and time come from the engine itself, so changing its sleep rule changes what is
    // tested here.
    constexpr float threshold = quarrick::SpaceEngine::sleepOutputThreshold;
    const auto window = (int) (quarrick::SpaceEngine::quietOutputSecondsToSleep * rate);
    float worstRegrowth = 0.0f;

    for (const float size : { 0.25f, 0.55f, 0.78f, 0.92f, 0.98f, 1.0f })
    {
        for (const float damping : { 0.0f, 0.22f, 0.62f, 1.0f })
        {
            FdnReverb reverb;
            reverb.prepare (rate);
            reverb.setSizeAndDamping (size, damping);

            const int numSamples = (int) (30.0 * rate);
            std::vector<float> left ((size_t) numSamples, 0.0f), right ((size_t) numSamples, 0.0f);
            // The seed follows from the settings (size 0.25 and damping 0.62 give 31), so a
            // failing combination can be repeated with the same noise.
            juce::Random random ((juce::int64) (size * 100 + damping * 10));
            const int burst = (int) (0.5 * rate);
            for (int i = 0; i < burst; ++i)
            {
                left[(size_t) i] = random.nextFloat() - 0.5f;
                right[(size_t) i] = random.nextFloat() - 0.5f;
            }
            const auto input = std::make_pair (left, right);
            reverb.process (left.data(), right.data(), numSamples);

            // Until the tail counts as quiet, quiet is the length of the current run below the
            // threshold, and one louder sample in either channel sets it back to 0. Once a run
            // fills the window, quietFrom is fixed and after collects the loudest sample that
            // follows.
            int quiet = 0, quietFrom = -1;
            float after = 0.0f;
            for (int i = burst; i < numSamples; ++i)
            {
                const auto m = std::max (std::abs (left[(size_t) i] - input.first[(size_t) i]), std::abs (right[(size_t) i] - input.second[(size_t) i]));
                if (quietFrom >= 0)
                    after = std::max (after, m);
                else
                    quiet = m >= threshold ? 0 : quiet + 1;
                if (quietFrom < 0 && quiet >= window)
                    quietFrom = i;
            }
            // Without this check a tail that never became quiet would leave after at 0 and pass
            // the next one.
            ASSERT_GE (quietFrom, 0) << "size " << size << ", damping " << damping << ": the tail ends within 30 s";
            EXPECT_LT (after, threshold) << "size " << size << ", damping " << damping << ": quiet from " << quietFrom / rate << " s";
            worstRegrowth = std::max (worstRegrowth, after);
        }
    }
    // The floor of 1.0e-12 keeps the logarithm finite when nothing was heard after the quiet
    // window.
    std::printf ("[ reverb ] loudest tail after %.0f ms below -60 dBFS: %.1f dBFS\n", 1000.0 * quarrick::SpaceEngine::quietOutputSecondsToSleep,
                 20.0 * std::log10 (std::max (worstRegrowth, 1.0e-12f)));
}

TEST (FdnReverb, PhaseRunsGiveTheFloatsOfTheSampleBySampleSum)
{
    constexpr float wrap = 6.2831855f;
    struct Case
    {
        float increment, start;
    };
    std::vector<Case> cases;
    // 4.39823 is 2 pi x 0.7, so these steps make 0.7 turns a second at each rate, about 9.16e-5
    // per sample at 48 kHz.
    for (const double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 })
        cases.push_back ({ (float) (4.39822971502571 / rate), 0.0f });
    // Steps that lie halfway between two multiples of the ulp above 2, a coarse step, and starts
    // at the edges of binades and of the wrap.
    cases.push_back ({ 1.5f * std::ldexp (1.0f, -22), std::nextafter (2.0f, 4.0f) });
    // At a tie, rounding goes to the even neighbour, so the step really taken depends on the last
    // bit of the phase. A run that assumed one constant step would drift from the sum here.
    cases.push_back ({ 2.5f * std::ldexp (1.0f, -22), std::nextafter (3.5f, 4.0f) });
    cases.push_back ({ 0.37f, 0.0f });
    cases.push_back ({ 1.0e-4f, std::nextafter (1.0f, 0.0f) - 64.0e-4f });
    // Sixty steps below the wrap, so the wrap falls inside the first run of 64 instead of at its
    // end.
    cases.push_back ({ 1.0e-4f, std::nextafter (wrap, 0.0f) - 60.0e-4f });
    cases.push_back ({ 1.0e-4f, std::ldexp (1.0f, -20) });

    // No count may exceed 64, the size of out. The mix of full, short and single-sample runs moves
    // the run boundaries around the turn.
    constexpr int counts[] { 64, 1, 37, 63, 64, 8, 64, 3 };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "increment " << c.increment << " from " << c.start);
        float phase = c.start, expected = c.start;
        float out[64];
        // At least one whole turn, and every start the long runs give.
        for (int done = 0, n = 0; done < (int) (wrap / c.increment) + 200; ++n)
        {
            const int count = counts[n % 8];
            // Writes the phase of each sample before its step and returns the phase for the next
            // sample, which starts the next run.
            phase = quarrick::accumulatePhase (phase, c.increment, wrap, out, count);
            for (int k = 0; k < count; ++k)
            {
                ASSERT_EQ (out[k], expected) << "sample " << done + k;
                expected += c.increment;
                // The wrap is strict: a phase equal to wrap stays as it is, and one beyond it has
                // wrap subtracted once. The run must reproduce this rounding at each step, since
                // the comparison allows no tolerance.
                expected = expected > wrap ? expected - wrap : expected;
            }
            ASSERT_EQ (phase, expected) << "after sample " << done + count;
            done += count;
        }
    }
}
