// Each shipping stage against its straightforward reference on the same input and settings. Stages
// whose sums are unchanged must agree within -120 dBFS; those with a fast tanh or sine within -90.
#include <gtest/gtest.h>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <limits>
#include <type_traits>
#include "StageTestSignals.h"
#include "dsp/stages/CutFilter.h"
#include "dsp/stages/DriveStage.h"
#include "dsp/stages/FdnReverb.h"
#include "dsp/stages/OutputStage.h"
#include "dsp/stages/PreDelay.h"
#include "dsp/stages/TapeDelay.h"
#include "../reference/CutFilter.h"
#include "../reference/DriveStage.h"
#include "../reference/FdnReverb.h"
#include "../reference/OutputStage.h"
#include "../reference/PreDelay.h"
#include "../reference/TapeDelay.h"

namespace
{
constexpr double unchangedLimitDb = -120.0;
constexpr double approximatedLimitDb = -90.0;
constexpr int maxBlock = 256;

// The largest sample difference in dB relative to 1.0: a difference of 0.001 is -60. Identical
// buffers have no logarithm, so -400 stands for them, which report relies on.
double peakDifferenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double d = 0.0;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            d = std::max (d, (double) std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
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
            // The last tenth of a second of each half second is silent, so decays and the return
            // from silence are compared too.
            const auto gap = std::fmod (t, 0.5) > 0.4 ? 0.0f : 1.0f;
            // The channels get different tones, so that swapped channels would show up as a
            // difference.
            const auto tone = (float) (0.6 * std::sin (2.0 * quarrick::test::pi * (ch == 0 ? 220.0 : 3100.0) * t));
            noise.setSample (ch, i, gap * (0.4f * noise.getSample (ch, i) + tone));
        }
    return noise;
}

/** Feeds the same signal to both in random blocks; `step` gets the block start in seconds. */
template <typename Step>
double compareInBlocks (int numChannels, double rate, double seconds, Step&& step)
{
    // a and b start as equal copies, and step must leave its results in the views it is given:
    // they share memory with a and b, which are compared at the end.
    const auto signal = stageSignal (numChannels, rate, seconds);
    auto a = signal, b = signal;
    juce::Random random (5);
    for (int start = 0; start < signal.getNumSamples();)
    {
        // Blocks are 1 to 256 samples long, the last one cut to what remains. The fixed seed
        // repeats the same lengths in each run.
        const int n = std::min (1 + random.nextInt (maxBlock), signal.getNumSamples() - start);
        juce::AudioBuffer<float> viewA (a.getArrayOfWritePointers(), numChannels, start, n);
        juce::AudioBuffer<float> viewB (b.getArrayOfWritePointers(), numChannels, start, n);
        step (viewA, viewB, n, start / rate);
        start += n;
    }
    return peakDifferenceDb (a, b);
}

void report (const char* stage, int numChannels, double db, double limit)
{
    // The temporary string lives until printf has returned, so its raw pointer is still valid
    // while it is printed.
    std::printf ("[ reference ] %-12s %s: peak difference %s\n", stage, numChannels == 1 ? "mono  " : "stereo",
                 db <= -400.0 ? "identical" : juce::String (db, 1).toRawUTF8());
    EXPECT_LE (db, limit) << stage << ", " << numChannels << " channels";
}
} // namespace

namespace
{
/** The shipping output pass (ducking detector, then the fused pass with its own high cut) and the
    reference's steps one by one, fed the same; the steps' high cut is the reference's, or the
    shipping one to check the fusion alone. */
template <typename HighCut = quarrick::reference::CutFilter>
struct OutputPairOf
{
    static constexpr double rate = 48000.0;

    quarrick::OutputStage fast;
    quarrick::reference::OutputStage reference;
    // The reference stage leaves the high cut to a separate filter, whereas the shipping stage has
    // its own inside finish.
    HighCut referenceHighCut { juce::dsp::StateVariableTPTFilterType::lowpass };

    OutputPairOf()
    {
        fast.prepare (rate, maxBlock);
        reference.prepare (rate, maxBlock);
        referenceHighCut.prepare (rate, maxBlock);
    }

    // Both sides get the settings between the same two blocks, so their ramps start on the same
    // sample.
    void setTargets (const quarrick::OutputStage::Targets& t, float highCutHz)
    {
        fast.setTargets (t);
        reference.setTargets (t);
        fast.setHighCutHz (highCutHz);
        referenceHighCut.setCutoffHz (highCutHz);
    }

    void reset()
    {
        fast.reset();
        reference.reset();
        referenceHighCut.reset();
    }

    // Each side writes its own wet buffer, since finish works on them separately later.
    void feed (juce::AudioBuffer<float>& wetA, juce::AudioBuffer<float>& wetB, const juce::AudioBuffer<float>& driven,
               const juce::AudioBuffer<float>& delay, int channels, int n)
    {
        fast.feedSerial (wetA, driven, delay, channels, n);
        reference.feedSerial (wetB, driven, delay, channels, n);
    }

    /** Everything after the reverb; returns how far apart the two reductions are. */
    float finish (juce::AudioBuffer<float>& hostA, juce::AudioBuffer<float>& hostB, juce::AudioBuffer<float>& wetA,
                  juce::AudioBuffer<float>& wetB, const juce::AudioBuffer<float>& driven, const juce::AudioBuffer<float>& delay,
                  int channels, int n, float ducking)
    {
        // The detector reads hostA before finish overwrites it. The reference gets the ducking
        // amount in mixOutput, its last step.
        fast.detectDucking (hostA, n, ducking);
        const auto ra = fast.finish (hostA, wetA, driven, delay, channels, n);
        // The order is part of the comparison: routing, width, high cut, then the mix with the
        // dry. The filter and the ducking must act on the finished wet.
        reference.assembleWet (wetB, driven, delay, channels, n);
        reference.processWidth (wetB, channels, n);
        referenceHighCut.process (wetB, channels, n);
        const auto rb = reference.mixOutput (hostB, wetB, channels, n, ducking);
        return std::abs (ra - rb);
    }
};
using OutputPair = OutputPairOf<>;
} // namespace

TEST (ReferenceStages, OutputPassIsUnchanged)
{
    constexpr double rate = OutputPair::rate;
    for (const int channels : { 1, 2 })
    {
        OutputPair pair;
        // Driven and delay have two channels even in the mono run; the pass is told how many to
        // use.
        const auto driven = stageSignal (2, rate, 1.0);
        const auto delay = quarrick::test::makeNoise (2, driven.getNumSamples(), 4);
        juce::AudioBuffer<float> wetA (2, maxBlock), wetB (2, maxBlock);
        juce::AudioBuffer<float> drivenBlock (2, maxBlock), delayBlock (2, maxBlock);
        float reductionDifference = 0.0f;

        // Here a and b play the host signal, and the settings are derived from the block's start
        // time.
        const auto db = compareInBlocks (channels, rate, 1.0, [&] (auto& a, auto& b, int n, double t) {
            const bool parallel = t > 0.5;
            quarrick::OutputStage::Targets targets;
            targets.wet = (float) (0.3 + 0.5 * t);
            targets.width = (float) (1.0 - t);
            targets.serialAmount = parallel ? 0.0f : 1.0f;
            targets.parallelDelayGain = parallel ? 0.75f : 1.0f;
            targets.dryGain = t > 0.7 ? 0.0f : 1.0f;
            // The cut-off rests at 20 kHz until 0.2 s, jumps to about 16.8 kHz and then falls
            // towards 4 kHz.
            pair.setTargets (targets, t < 0.2 ? 20000.0f : (float) (20000.0 - 16000.0 * t)); // held, then gliding

            // Turns the time back into the sample position. It rounds because dividing by the rate
            // and multiplying again can land just below the whole number, which a plain cast would
            // cut to one less.
            const int start = (int) std::lround (t * rate);
            for (int ch = 0; ch < 2; ++ch)
            {
                drivenBlock.copyFrom (ch, 0, driven, ch, start, n);
                delayBlock.copyFrom (ch, 0, delay, ch, start, n);
            }
            pair.feed (wetA, wetB, drivenBlock, delayBlock, channels, n);
            // The wet goes straight from feed to finish, as if the reverb added nothing. Ducking
            // rises with t, and the worst gap between the two reductions is kept.
            reductionDifference = std::max (reductionDifference,
                                            pair.finish (a, b, wetA, wetB, drivenBlock, delayBlock, channels, n, (float) t));
        });
        report ("output", channels, db, unchangedLimitDb);
        EXPECT_LT (reductionDifference, 1.0e-4f);
    }
}

// At rest the cut filters step their states two samples at once; the outputs stay those of the
// per-sample sums within -120 dBFS, at the factory programs' cut-offs and the ends of the ranges.
/** The state-variable filter's sums in double from the same float coefficients: the exact filter
    against which both float forms' rounding shows. */
juce::AudioBuffer<float> exactCutFilter (juce::dsp::StateVariableTPTFilterType type, const juce::AudioBuffer<float>& signal,
                                         double rate, float cutoffHz)
{
    // The cut-off is held to 0.49 of the rate because the tangent grows without bound towards half
    // the rate: 45 kHz at 44.1 kHz becomes 21609 Hz. The coefficients are rounded to float on
    // purpose, so that the sums alone differ from the float filters.
    const auto g = (float) std::tan (juce::MathConstants<double>::pi * std::min ((double) cutoffHz, 0.49 * rate) / rate);
    const auto r2 = (float) (1.0 / 0.707f);
    const auto h = (float) (1.0 / (1.0 + r2 * g + g * g));
    const double f = g + r2;
    auto out = signal;
    for (int ch = 0; ch < signal.getNumChannels(); ++ch)
    {
        double s1 = 0.0, s2 = 0.0;
        for (int i = 0; i < signal.getNumSamples(); ++i)
        {
            // The high-pass is solved first from the old states, then band-pass and low-pass
            // follow from it. Each state is updated after its old value has been used, so these
            // lines cannot trade places.
            const double yHP = h * (signal.getSample (ch, i) - s1 * f - s2);
            const double yBP = yHP * g + s1;
            s1 = yHP * g + yBP;
            const double yLP = yBP * g + s2;
            s2 = yBP * g + yLP;
            out.setSample (ch, i, (float) (type == juce::dsp::StateVariableTPTFilterType::highpass ? yHP : yLP));
        }
    }
    return out;
}

TEST (ReferenceStages, RestingCutFiltersStayWithinTheirBound)
{
    // Near Nyquist the high cut's per-sample float sums lie up to -96 dBFS from the exact filter
    // (0.49 of the rate), so no other rounding can stay within -120 of them there: the two-step form
    // must then be no further from the exact filter than the per-sample form is.
    using Type = juce::dsp::StateVariableTPTFilterType;
    // How many dB further from the exact filter the two-step form may lie before the difference
    // counts as more than rounding.
    constexpr double perSampleMarginDb = 3.0;
    // The start value means nothing was measured: worstExcess stays at -400 if no combination goes
    // above the limit.
    double worst = -400.0, worstExcess = -400.0;
    for (const auto type : { Type::highpass, Type::lowpass })
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
            for (const float cutoffHz : { 20.0f, 120.0f, 200.0f, 1000.0f, 4200.0f, 9000.0f, 12000.0f, 16000.0f, 18000.0f,
                                          20000.0f, 21000.0f, 22000.0f, 45000.0f })
                for (const int channels : { 1, 2 })
                {
                    // Each combination gets new filters, so no state carries over from the
                    // previous cut-off.
                    quarrick::CutFilter fast (type);
                    quarrick::reference::CutFilter reference (type);
                    fast.prepare (rate, maxBlock);
                    reference.prepare (rate, maxBlock);
                    // Set once before the first sample and not moved again, since the resting form
                    // is what this test is about.
                    fast.setCutoffHz (cutoffHz);
                    reference.setCutoffHz (cutoffHz);
                    auto a = stageSignal (channels, rate, 1.0), b = a;
                    // Computed before the loop, which overwrites a and b with the filtered
                    // signals.
                    const auto exact = exactCutFilter (type, a, rate, cutoffHz);
                    juce::Random random (5);
                    // n is declared in the loop header because the step at the end of each round
                    // still needs it.
                    for (int start = 0, n = 0; start < a.getNumSamples(); start += n)
                    {
                        n = std::min (1 + random.nextInt (maxBlock), a.getNumSamples() - start);
                        juce::AudioBuffer<float> viewA (a.getArrayOfWritePointers(), channels, start, n);
                        juce::AudioBuffer<float> viewB (b.getArrayOfWritePointers(), channels, start, n);
                        fast.process (viewA, channels, n);
                        reference.process (viewB, channels, n);
                    }
                    const auto db = peakDifferenceDb (a, b);
                    // Positive when the two-step form is the further one: -93 dB against -96 dB
                    // gives 3, which just passes.
                    const auto excess = peakDifferenceDb (a, exact) - peakDifferenceDb (b, exact);
                    worst = std::max (worst, db);
                    // Below the limit the excess does not matter, so it would only blur the
                    // printed figure.
                    if (db > unchangedLimitDb)
                        worstExcess = std::max (worstExcess, excess);
                    EXPECT_TRUE (db <= unchangedLimitDb || excess <= perSampleMarginDb)
                        << (type == Type::highpass ? "low" : "high") << " cut at " << cutoffHz << " Hz, " << rate << " Hz, "
                        << channels << " channels: " << db << " dB from the per-sample form, " << excess
                        << " dB further from the exact filter";
                }
    std::printf ("[ reference ] resting cut filters: worst peak difference %.1f; where above %.0f, at most %.1f dB further "
                 "from the exact filter than the per-sample form\n",
                 worst, unchangedLimitDb, worstExcess);
}

TEST (ReferenceStages, OutputPassIsTheStepsOneByOne)
{
    // Loud and quiet passages, held and moving controls, a NaN and an infinity on either channel:
    // the fused pass must give every sample and every reduction exactly as the steps.
    constexpr int blockSize = 240;
    for (const int channels : { 1, 2 })
    {
        // With the shipping filter on both sides, filter rounding cancels out and the results can
        // be compared for equality.
        OutputPairOf<quarrick::CutFilter> pair;
        juce::Random random (23);
        juce::AudioBuffer<float> hostA (channels, blockSize), hostB (channels, blockSize);
        juce::AudioBuffer<float> wetA (channels, blockSize), wetB (channels, blockSize);
        juce::AudioBuffer<float> driven (channels, blockSize), delay (channels, blockSize);

        // A block is 5 ms at 48 kHz, so settings hold for 35 ms, longer than the 20 ms ramps: some
        // blocks ramp and others rest.
        for (int block = 0; block < 60; ++block)
        {
            if (block % 7 == 0) // held for a while, then a move: both the resting and the ramping pass
            {
                quarrick::OutputStage::Targets t;
                t.wet = random.nextFloat();
                t.width = random.nextFloat();
                const bool parallel = random.nextBool();
                t.serialAmount = parallel ? 0.0f : 1.0f;
                t.parallelDelayGain = parallel ? 0.75f : 1.0f;
                t.dryGain = random.nextInt (4) == 0 ? 0.0f : 1.0f;
                pair.setTargets (t, 1000.0f + 19000.0f * random.nextFloat());
            }

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    driven.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));
                    delay.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));
                }
            // The wet it writes is replaced below, but a block consists of feed and finish, which
            // share the routing ramp.
            pair.feed (wetA, wetB, driven, delay, channels, blockSize);

            // What the reverb gives back, whatever it was fed.
            const float level = block % 5 == 0 ? 1.6f : 0.4f;
            // Every fifth block swings to 1.6, well into the clip; the others stay at 0.4.
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    hostA.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
                    wetA.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
                }
            // Put on the last channel so that the stereo run tests the right and mono the only
            // one; the infinity further down goes to the first.
            if (block == 11)
                wetA.setSample (channels - 1, 17, std::numeric_limits<float>::quiet_NaN());
            if (block == 23)
                wetA.setSample (0, 40, std::numeric_limits<float>::infinity());
            if (block == 12 || block == 24) // a NaN stays in the filter states until they are cleared
                pair.reset();
            // Copied after the special values are in, so both sides get the same NaN and infinity.
            hostB.makeCopyOf (hostA);
            wetB.makeCopyOf (wetA);

            ASSERT_EQ (pair.finish (hostA, hostB, wetA, wetB, driven, delay, channels, blockSize, random.nextFloat()), 0.0f) << "block " << block;
            // A NaN is not equal even to itself, so this also demands that none reaches the
            // output.
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (hostA.getSample (ch, i), hostB.getSample (ch, i)) << channels << " channels, block " << block << ", sample " << i;
        }
    }
}

/** A shipping stage and its reference. Both get the same settings at each block start, `t` seconds in. */
template <typename Fast, typename Reference>
struct StagePair
{
    // Defaults that a derived pair hides by declaring its own. The test reads them through the
    // derived type, so no virtual call is involved.
    static constexpr std::array<double, 1> rates { 44100.0 };
    static constexpr double seconds = 1.0, limitDb = approximatedLimitDb;

    // The same arguments construct both stages; the stages must take them in the same form.
    template <typename... Args>
    explicit StagePair (Args... args) : fast (args...), reference (args...)
    {}

    Fast fast;
    Reference reference;

    // Pairs whose stages have another process signature hide this one. There is no default for
    // set, so each pair has to bring its own.
    template <typename Stage>
    void process (Stage& stage, juce::AudioBuffer<float>& block, int channels, int n)
    {
        stage.process (block, channels, n);
    }
};

template <juce::dsp::StateVariableTPTFilterType type>
struct CutPair : StagePair<quarrick::CutFilter, quarrick::reference::CutFilter>
{
    // The second rate keeps the sweep, which ends near 30 kHz, far from half the rate; at the
    // first it goes beyond it.
    static constexpr std::array<double, 2> rates { 44100.0, 192000.0 };
    static constexpr double limitDb = unchangedLimitDb;

    CutPair() : StagePair (type) {}
    template <typename Stage>
    void set (Stage& stage, double t)
    {
        // Rises with the square of the time: 20 Hz at the start, 7520 Hz at 0.5 s, and past 0.49
        // of 44.1 kHz at about 0.85 s.
        stage.setCutoffHz ((float) (20.0 + 30000.0 * t * t));
    } // sweeps past the Nyquist guard at 44.1 kHz
};
struct LowCut : CutPair<juce::dsp::StateVariableTPTFilterType::highpass>
{
    static constexpr const char* name = "low cut";
};
struct HighCut : CutPair<juce::dsp::StateVariableTPTFilterType::lowpass>
{
    static constexpr const char* name = "high cut";
};

struct PreDelayPair : StagePair<quarrick::PreDelay, quarrick::reference::PreDelay>
{
    static constexpr const char* name = "pre-delay";
    static constexpr std::array<double, 1> rates { 48000.0 };
    static constexpr double limitDb = unchangedLimitDb;

    // None, sub-sample, held at 10 ms, then a glide past the limit.
    template <typename Stage>
    void set (Stage& stage, double t)
    {
        // 0.01 ms at 48 kHz is 0.48 samples. At 0.55 s the target leaps from 10 to about 88 ms,
        // then grows and passes 150 ms near 0.94 s.
        stage.setDelayMs (t < 0.15 ? 0.0f : (t < 0.3 ? 0.01f : (t < 0.55 ? 10.0f : (float) (160.0 * t))));
    }
};

struct DrivePair : StagePair<quarrick::DriveStage, quarrick::reference::DriveStage>
{
    static constexpr const char* name = "drive";

    template <typename Stage>
    void set (Stage& stage, double t)
    {
        // Sweeps from no drive to just below full within the second, a small step per block.
        stage.setDrive ((float) t);
    }
};

struct TapeDelayPair : StagePair<quarrick::TapeDelay, quarrick::reference::TapeDelay>
{
    static constexpr const char* name = "tape delay";
    static constexpr double seconds = 2.0;

    std::atomic<float> width { 0.3f };
    // Shared by both stages, which is fine because process copies it into the block before the
    // other stage runs.
    juce::AudioBuffer<float> output { 2, maxBlock };

    template <typename Stage>
    void set (Stage& stage, double t)
    {
        // Taken from the stage itself, so either stage can define its own Targets type.
        typename Stage::Targets targets;
        // At 44.1 kHz this halves the delay from 100 to 50 ms after one second; ping-pong follows
        // at 1.5 s, so the two changes are tested apart.
        targets.delaySamples = t < 1.0 ? 4410.0f : 2205.0f;
        targets.feedback = 0.9f;
        targets.mix = 0.8f;
        targets.pingPong = t > 1.5 ? 1.0f : 0.0f;
        stage.setTargets (targets);
        width = (float) (t * 0.5);
    }

    template <typename Stage>
    void process (Stage& stage, juce::AudioBuffer<float>& block, int channels, int n)
    {
        stage.process (block, output, channels, n, width);
        // The stage writes to a separate buffer, but the comparison looks at the block, so the
        // result has to go back there.
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, output, ch, 0, n);
    }
};

struct ReverbPair : StagePair<quarrick::FdnReverb, quarrick::reference::FdnReverb>
{
    static constexpr const char* name = "reverb";
    static constexpr double seconds = 2.0;

    template <typename Stage>
    void set (Stage& stage, double t)
    {
        // One change halfway, from full size to 0.3, so both a steady reverb and the move are
        // compared.
        stage.setSizeAndDamping (t < 1.0 ? 1.0f : 0.3f, 0.2f);
    }

    template <typename Stage>
    void process (Stage& stage, juce::AudioBuffer<float>& block, int channels, int n)
    {
        auto* left = block.getWritePointer (0);
        // In mono both channel pointers are the same, so the stage reads and writes a single
        // buffer.
        stage.process (left, channels > 1 ? block.getWritePointer (1) : left, n);
    }
};

/** The reverb sizes its lines for the rate alone. */
template <typename Stage>
void prepare (Stage& stage, double rate)
{
    // Chosen at compile time: the branch not taken is dropped, so a stage needs just one of the
    // two forms of prepare.
    if constexpr (std::is_invocable_v<decltype (&Stage::prepare), Stage&, double>)
        stage.prepare (rate);
    else
        stage.prepare (rate, maxBlock);
}

// Empty because the test builds its own pairs; the fixture exists to carry the type list.
template <typename Pair>
class ReferenceStages : public ::testing::Test
{
};

/** ctest shows "ReferenceStages/TapeDelay.StaysWithinItsBound". */
struct PairName
{
    template <typename Pair>
    static std::string GetName (int)
    {
        std::string name;
        // Drops spaces and hyphens and capitalises the letter after them and the first one:
        // "pre-delay" becomes "PreDelay". The test for the first character comes first, so c[-1]
        // is not read before the start of the name.
        for (const char* c = Pair::name; *c != 0; ++c)
            if (*c != ' ' && *c != '-')
                name += (c == Pair::name || c[-1] == ' ' || c[-1] == '-') ? (char) std::toupper (*c) : *c;
        return name;
    }
};

using StagePairs = ::testing::Types<LowCut, HighCut, PreDelayPair, DrivePair, TapeDelayPair, ReverbPair>;
TYPED_TEST_SUITE (ReferenceStages, StagePairs, PairName);

TYPED_TEST (ReferenceStages, StaysWithinItsBound)
{
    for (const double rate : TypeParam::rates)
        for (const int channels : { 1, 2 })
        {
            // A new pair for each rate and channel count, so that no run starts with the tail of
            // the one before.
            TypeParam pair;
            prepare (pair.fast, rate);
            prepare (pair.reference, rate);
            const auto db = compareInBlocks (channels, rate, TypeParam::seconds, [&] (auto& a, auto& b, int n, double t) {
                // Both stages are set before either runs, and from the same t, so a difference can
                // come from the processing alone.
                pair.set (pair.fast, t);
                pair.set (pair.reference, t);
                pair.process (pair.fast, a, channels, n);
                pair.process (pair.reference, b, channels, n);
            });
            report (TypeParam::name, channels, db, TypeParam::limitDb);
        }
}
