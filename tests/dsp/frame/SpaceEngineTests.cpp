/*
 * Plays generated signals through the complete engine and checks what a host or display can
 * observe: output samples, sleep state, analysis queues, tempo and delay times. A Rig couples a
 * set of parameter values with an engine that reads them through pointers, so a test changes a
 * value and the engine picks it up later. The usual path is to set parameters, prepare, then
 * process blocks in place, where the output replaces the input. Claims of sameness are tested by
 * feeding two engines, or one engine twice, and comparing the results, to the bit where nothing
 * may differ and within a tolerance where rounding may. Signals come from fixed seeds, so a
 * failure repeats.
 */
#include "EngineTestParameters.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>
#include "dsp/frame/InputScrub.h"
#include "dsp/frame/SpaceEngine.h"
#include "processor/FactoryPrograms.h"

using quarrick::SpaceEngine;

namespace
{
/** The fifteen plain parameter values the engine reads, starting at the "Default" program. */
using Params = quarrick::test::EngineTestParameters;

/** Parameters and engine together, so tests can build several identical ones. */
struct Rig
{
    // Declared before the engine because the engine points into it: members are destroyed in
    // reverse order, so the engine goes first.
    Params params;
    std::unique_ptr<SpaceEngine> engine;

    // The program is in place before the engine exists, but tests may still change values
    // afterwards, normally before they call prepare.
    explicit Rig (const quarrick::FactoryProgram& program = quarrick::factoryPrograms[0])
    {
        params.apply (program);
        engine = std::make_unique<SpaceEngine> (params.pointers());
    }

    // These two make a rig stand for its engine: rig->process() goes to the engine, while
    // rig.params, with a dot, reaches the parameters.
    SpaceEngine& operator*() { return *engine; }
    SpaceEngine* operator->() { return engine.get(); }
};

/** Deterministic test signal: noise bursts and a decaying tone, stereo. */
juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, double rate, float level = 0.5f, int seed = 1)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    // The same seed and arguments give the same samples, which lets separate engines be fed equal
    // input.
    juce::Random random (seed);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = (double) i / rate;
        // The decay restarts every half second, falling from 1 to exp(-1.5), about 0.22, before it
        // jumps back.
        const auto tone = (float) std::sin (2.0 * M_PI * 220.0 * t) * (float) std::exp (-3.0 * std::fmod (t, 0.5));
        // Noise fills the first 20 ms of each quarter second. One random value is drawn per frame
        // and shared by the channels, so the right channel is the left at 0.8. With weights of 0.6
        // and 0.4 the sum stays within level.
        const auto burst = std::fmod (t, 0.25) < 0.02 ? random.nextFloat() * 2.0f - 1.0f : 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            b.setSample (ch, i, level * (0.6f * tone + 0.4f * burst) * (ch == 0 ? 1.0f : 0.8f));
    }
    return b;
}

// A negative count means the whole buffer. A NaN is passed over, because std::max keeps its first
// argument when the comparison is false, so tests that care about NaN check for it separately.
float peakOf (const juce::AudioBuffer<float>& b, int numSamples = -1)
{
    if (numSamples < 0)
        numSamples = b.getNumSamples();
    float peak = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
            peak = std::max (peak, std::abs (b.getSample (ch, i)));
    return peak;
}

// Compares bytes, not values: 0.0 and -0.0 count as different, and NaNs with equal bits count as
// the same. Buffers of different shape are never identical.
bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

/** Processes `source` through the engine in blocks of blockSize; returns the output. */
juce::AudioBuffer<float> processInBlocks (SpaceEngine& engine, const juce::AudioBuffer<float>& source, int blockSize, double bpm = 120.0)
{
    // Works on a copy, so the caller's source can be compared with the output or played again.
    juce::AudioBuffer<float> out (source);
    for (int pos = 0; pos < out.getNumSamples(); pos += blockSize)
    {
        // The last block is shorter when the length is no multiple of blockSize.
        const int n = std::min (blockSize, out.getNumSamples() - pos);
        // The view owns no samples; it points into out, so processing it writes the result
        // straight into place.
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), pos, n);
        engine.process (view, bpm);
    }
    return out;
}

// Returns the index, counted from 0, of the block after which the engine sleeps, or -1 if it is
// still awake at the end. Falling asleep in the 188th block therefore gives 187, and an engine
// that stays asleep from the start gives 0.
int processSilentBlocks (SpaceEngine& engine, int numBlocks, int blockSize, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, blockSize);
    for (int k = 0; k < numBlocks; ++k)
    {
        // Cleared each time because process leaves its output, possibly a tail, in the same
        // buffer.
        b.clear();
        engine.process (b, 120.0);
        if (engine.isSleeping())
            return k;
    }
    return -1;
}

// Empties the queue and returns how many samples it held, so the next check starts from zero.
int drain (quarrick::AnalysisQueue& q)
{
    std::vector<float> dest (quarrick::AnalysisQueue::readMax);
    int total = 0;
    // A read takes at most readMax samples, so it is repeated until one returns 0.
    while (const int n = q.read (dest.data()))
        total += n;
    return total;
}
} // namespace

// A block the engine was not prepared for must come back bit for bit and leave no trace in the
// queues, both before the first prepare and when it is too long.
TEST (SpaceEngine, BlocksLongerThanPreparedPassUntouched)
{
    Rig rig;
    // One sample more than the 256 prepared below, the smallest length that is too long.
    auto input = makeSignal (2, 257, 48000.0);
    auto block = input;

    // Before the first preparation every non-empty block is left alone, and empty ones are harmless.
    rig->process (block, 120.0);
    EXPECT_TRUE (identical (block, input));
    juce::AudioBuffer<float> empty (2, 0);
    for (int i = 0; i < 10; ++i)
        rig->process (empty, 120.0);
    // Empty blocks before preparation must not be taken for elapsed silence.
    EXPECT_FALSE (rig->isSleeping());
    EXPECT_EQ (rig->getInputAnalysis().getNumReady(), 0);

    rig->prepare (48000.0, 256);
    rig->process (block, 120.0);
    EXPECT_TRUE (identical (block, input));
    EXPECT_EQ (rig->getInputAnalysis().getNumReady(), 0);
    EXPECT_EQ (rig->getOutputAnalysis().getNumReady(), 0);

    // One sample shorter is processed.
    juce::AudioBuffer<float> fits (2, 256);
    // Takes the first 256 samples of the same signal, so length is the sole difference from the
    // refused block.
    fits.copyFrom (0, 0, input, 0, 0, 256);
    fits.copyFrom (1, 0, input, 1, 0, 256);
    rig->process (fits, 120.0);
    EXPECT_EQ (rig->getInputAnalysis().getNumReady(), 256);
}

TEST (SpaceEngine, EmptyBlocksNeitherWakeNorCountAsTime)
{
    Rig rig;
    rig->prepare (48000.0, 512);
    // Two seconds are 96000 samples, or 187.5 blocks, so the limit is crossed during the 188th.
    const int blocksToSleep = (int) std::ceil (2.0 * 48000.0 / 512.0); // 188

    // Two seconds of silence are two seconds of samples, however the host cuts them; empty blocks
    // in between carry no time and do not break the silence.
    juce::AudioBuffer<float> empty (2, 0);
    for (int k = 0; k < 1000; ++k)
        rig->process (empty, 120.0);
    EXPECT_FALSE (rig->isSleeping());
    // The thousand empty blocks before this must not have shortened the wait; the helper counts
    // from 0, hence the minus one.
    EXPECT_EQ (processSilentBlocks (*rig, blocksToSleep, 512), blocksToSleep - 1);
    for (int k = 0; k < 10; ++k)
        rig->process (empty, 120.0);
    // Empty blocks must not wake a sleeping engine either.
    EXPECT_TRUE (rig->isSleeping());
}

TEST (SpaceEngine, SleepsAfterTwoSecondsOfSilence)
{
    struct Case
    {
        double rate;
        int blockSize;
        int channels;
    };
    // The waits are 188, 1379 and 192 blocks. The last divides exactly (192000 / 1000), so
    // reaching two seconds must be enough without a further block.
    for (const auto& c : { Case { 48000.0, 512, 2 }, Case { 44100.0, 64, 1 }, Case { 96000.0, 1000, 2 } })
    {
        Rig rig;
        rig.params.wet = 0.0f; // no tail: output falls silent with the input
        rig->prepare (c.rate, c.blockSize);
        const int blocksToSleep = (int) std::ceil (2.0 * c.rate / c.blockSize);

        // One loud block first, so the silence is counted from a known point: block k = 1 below is
        // the first silent one.
        auto loud = makeSignal (c.channels, c.blockSize, c.rate);
        rig->process (loud, 120.0);
        EXPECT_FALSE (rig->isSleeping());

        // Input below 1e-5 counts as silence; it passes as dry until the engine sleeps.
        juce::AudioBuffer<float> quiet (c.channels, c.blockSize);
        for (int k = 1; k <= blocksToSleep; ++k)
        {
            // Refilled on every pass because the engine writes its output over the input.
            for (int ch = 0; ch < c.channels; ++ch)
                juce::FloatVectorOperations::fill (quiet.getWritePointer (ch), 9.0e-6f, c.blockSize);
            rig->process (quiet, 120.0);
            // Checks both directions: awake in each block before the limit and asleep exactly at
            // it.
            ASSERT_EQ (rig->isSleeping(), k == blocksToSleep) << "block " << k << " at " << c.rate;
        }
        EXPECT_EQ (peakOf (quiet), 0.0f) << "the block that falls asleep is output as silence";
        // Falling asleep also clears the queues, which have not been read since the test began and
        // would otherwise still hold samples.
        EXPECT_EQ (rig->getInputAnalysis().getNumReady(), 0);
        EXPECT_EQ (rig->getOutputAnalysis().getNumReady(), 0);
        EXPECT_EQ (rig->getDuckingReductionDb(), 0.0f);

        // Asleep: the silent input is queued as it came, the output as zeros.
        for (int ch = 0; ch < c.channels; ++ch)
            juce::FloatVectorOperations::fill (quiet.getWritePointer (ch), 9.0e-6f, c.blockSize);
        rig->process (quiet, 120.0);
        EXPECT_TRUE (rig->isSleeping());
        EXPECT_EQ (peakOf (quiet), 0.0f);
        std::vector<float> dest (quarrick::AnalysisQueue::readMax);
        const int inCount = rig->getInputAnalysis().read (dest.data());
        // The block sizes here are all below readMax, so one read returns the whole block.
        EXPECT_EQ (inCount, std::min (c.blockSize, quarrick::AnalysisQueue::readMax));
        EXPECT_FLOAT_EQ (dest[0], 9.0e-6f);
        const int outCount = rig->getOutputAnalysis().read (dest.data());
        // Both queues advance by the same amount during sleep, so the display's input and output
        // stay in step.
        EXPECT_EQ (outCount, inCount);
        for (int i = 0; i < outCount; ++i)
            ASSERT_EQ (dest[(size_t) i], 0.0f);
    }
}

// The threshold of 1e-5 is tested from both sides, and the block that crosses it must already be
// heard.
TEST (SpaceEngine, WakesInTheSameBlock)
{
    Rig rig;
    rig.params.wet = 0.0f;
    rig->prepare (48000.0, 256);
    // 400 blocks hold 102400 samples, more than the 96000 needed to fall asleep.
    ASSERT_GE (processSilentBlocks (*rig, 400, 256), 0);

    juce::AudioBuffer<float> b (2, 256);
    b.clear();
    // A single sample in the second channel, just under the threshold: neither a near miss nor the
    // other channel's silence may be mistaken for sound.
    b.setSample (1, 100, 0.99e-5f);
    rig->process (b, 120.0);
    EXPECT_TRUE (rig->isSleeping());
    EXPECT_EQ (peakOf (b), 0.0f);

    b.clear();
    // Exactly the threshold counts as sound, so the comparison that wakes the engine includes
    // equality.
    b.setSample (1, 100, 1.0e-5f);
    rig->process (b, 120.0);
    EXPECT_FALSE (rig->isSleeping());
    EXPECT_FLOAT_EQ (b.getSample (1, 100), 1.0e-5f) << "the waking block itself is processed";

    auto loud = makeSignal (2, 256, 48000.0);
    const auto input = loud;
    rig->process (loud, 120.0);
    EXPECT_TRUE (identical (loud, input)) << "wet 0 passes the dry signal";
}

// Silence at the input is not enough for sleep. The engine has to stay awake while its own tail is
// audible, and to go to sleep soon after the tail has faded.
TEST (SpaceEngine, LongTailKeepsItAwake)
{
    Rig rig;
    rig.params.wet = 1.0f;
    rig.params.size = 1.0f;
    rig.params.damp = 0.0f;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    rig->prepare (rate, blockSize);
    const int blocksToSleep = (int) std::ceil (2.0 * rate / blockSize);

    auto burst = makeSignal (2, blockSize * 8, rate, 0.9f);
    processInBlocks (*rig, burst, blockSize);

    juce::AudioBuffer<float> b (2, blockSize);
    // sleptAt stays -1 if the engine never sleeps, which fails the checks after the loop.
    int sleptAt = -1, quietSamples = 0;
    float lastPeak = 0.0f;
    for (int k = 1; k < (int) (40.0 * rate / blockSize); ++k)
    {
        b.clear();
        rig->process (b, 120.0);
        if (rig->isSleeping())
        {
            sleptAt = k;
            break;
        }
        // Updated after the sleep check, so it ends up as the peak of the last block before sleep,
        // not of the silenced one.
        lastPeak = peakOf (b);
        // Counts consecutive samples in blocks that peak below 0.001 (-60 dBFS); one louder block
        // sets it back to zero.
        quietSamples = lastPeak >= 0.001f ? 0 : quietSamples + blockSize;
        if (k >= blocksToSleep)
        {
            // One extra block is allowed because sleep is decided per block, so the limit can be
            // passed in the middle of one.
            ASSERT_LT (quietSamples, (int) (SpaceEngine::quietOutputSecondsToSleep * rate) + blockSize)
                << "awake after two seconds only while the tail is audible";
        }
    }
    EXPECT_GT (sleptAt, blocksToSleep) << "a 9 s tail outlasts two seconds";
    EXPECT_GT (sleptAt, 0) << "the tail ends within 40 s";
    // The last block heard peaks below -40 dBFS, so falling asleep does not cut off a loud tail.
    EXPECT_LT (lastPeak, 0.01f);
}

TEST (SpaceEngine, AnalysisQueues)
{
    Rig rig;
    // Prepared for 10000 samples so that the oversized block below is processed rather than passed
    // through.
    rig->prepare (48000.0, 10000);

    // The input queue holds the channel mean: L = 1, R = -1 gives zeros.
    juce::AudioBuffer<float> b (2, 100);
    for (int i = 0; i < 100; ++i)
    {
        b.setSample (0, i, 1.0f);
        b.setSample (1, i, -1.0f);
    }
    rig->process (b, 120.0);
    // Filled with ones, so the zeros expected below must have been written by the read.
    std::vector<float> dest (quarrick::AnalysisQueue::readMax, 1.0f);
    ASSERT_EQ (rig->getInputAnalysis().read (dest.data()), 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (dest[(size_t) i], 0.0f);
    EXPECT_EQ (rig->getInputAnalysis().read (dest.data()), 0);
    // With nothing queued, the read must return 0 without touching the destination.
    EXPECT_EQ (rig->getInputAnalysis().read (nullptr), 0);
    // The output queue received the same 100 samples; left there, they would come first in the
    // comparison further down.
    drain (rig->getOutputAnalysis());

    // A 10000-sample block queues its first 8191 samples; a full queue takes nothing more.
    auto big = makeSignal (2, 10000, 48000.0);
    // Process overwrites big, so the input has to be kept for comparison with the input queue.
    const auto bigInput = big;
    rig->process (big, 120.0);
    // The remaining 1809 of the 10000 samples are dropped. The oldest are kept, which is why the
    // reads below match the start of the block.
    EXPECT_EQ (rig->getInputAnalysis().getNumReady(), 8191);
    EXPECT_EQ (rig->getOutputAnalysis().getNumReady(), 8191);
    ASSERT_EQ (rig->getInputAnalysis().read (dest.data()), 2048);
    for (int i = 0; i < 2048; ++i)
        ASSERT_FLOAT_EQ (dest[(size_t) i], 0.5f * (bigInput.getSample (0, i) + bigInput.getSample (1, i)));
    ASSERT_EQ (rig->getOutputAnalysis().read (dest.data()), 2048);
    // big now holds the processed block, so this shows that the output queue is filled after the
    // processing and the input queue before it.
    for (int i = 0; i < 2048; ++i)
        ASSERT_FLOAT_EQ (dest[(size_t) i], 0.5f * (big.getSample (0, i) + big.getSample (1, i)));
    drain (rig->getInputAnalysis());
    drain (rig->getOutputAnalysis());

    // Reads of 2048 and then 952 after 3000 queued samples.
    auto mid = makeSignal (1, 3000, 48000.0);
    // A mono block on the same engine, without preparing again; its mean is the channel itself.
    rig->process (mid, 120.0);
    EXPECT_EQ (rig->getInputAnalysis().read (dest.data()), 2048);
    EXPECT_EQ (rig->getInputAnalysis().read (dest.data()), 952);
    EXPECT_EQ (rig->getInputAnalysis().read (dest.data()), 0);

    // Preparing again empties both queues.
    rig->prepare (48000.0, 10000);
    EXPECT_EQ (rig->getInputAnalysis().getNumReady(), 0);
    EXPECT_EQ (rig->getOutputAnalysis().getNumReady(), 0);
}

TEST (SpaceEngine, TempoFallsBackTo120Bpm)
{
    struct Case
    {
        double hostBpm;
        double expectedBpm;
        float quarterNoteSamples;
    };
    // At 48 kHz a quarter note is 60 / bpm * 48000 samples: 24000 at 120 and 32000 at 90. At 1.5
    // BPM it would be 1920000, so the delay is held at 20 s less two samples, 959998. A tempo of 1
    // is refused while 1.5 is accepted.
    const Case cases[] = {
        { 0.0, 120.0, 24000.0f },
        { 1.0, 120.0, 24000.0f },
        { -60.0, 120.0, 24000.0f },
        { std::numeric_limits<double>::quiet_NaN(), 120.0, 24000.0f },
        { 90.0, 90.0, 32000.0f },
        { 1.5, 1.5, (float) std::min (60.0 / 1.5 * 48000.0, 20.0 * 48000.0 - 2.0) },
    };
    Rig rig;
    rig.params.delaySync = 4.0f; // 1/4
    rig->prepare (48000.0, 256);
    // Before the first block there is no host tempo, and 120 already applies.
    EXPECT_EQ (rig->getCurrentBpm(), 120.0);
    EXPECT_FLOAT_EQ (rig->computeDelaySamples(), 24000.0f);

    juce::AudioBuffer<float> b (2, 256);
    for (const auto& c : cases)
    {
        b.clear();
        rig->process (b, c.hostBpm);
        EXPECT_EQ (rig->getCurrentBpm(), c.expectedBpm) << c.hostBpm;
        // Read after a single block: the computed delay follows the new tempo at once.
        EXPECT_FLOAT_EQ (rig->computeDelaySamples(), c.quarterNoteSamples) << c.hostBpm;
    }
}

// Preparing at another rate must rescale delays and decay so that they last as long in seconds as
// before.
TEST (SpaceEngine, RepreparingKeepsTimesInSeconds)
{
    Rig rig (quarrick::factoryPrograms[3]);
    rig->prepare (48000.0, 512);
    // Kept in seconds as the common measure: half a second is 24000 samples at 48 kHz and 48000 at
    // 96 kHz.
    const auto delaySeconds = rig->computeDelaySamples() / 48000.0;
    const auto reverbDelays = rig->getReverb().getTargetDelays();
    const auto reverbGains = rig->getReverb().getFeedbackGains();

    // Goes up and then down on the same engine, so each preparation has to replace what the
    // previous rate left.
    for (double rate : { 96000.0, 44100.0, 22050.0 })
    {
        rig->prepare (rate, 256);
        EXPECT_DOUBLE_EQ (rig->getSampleRate(), rate);
        EXPECT_NEAR (rig->computeDelaySamples() / rate, delaySeconds, 1.0e-6);
        for (size_t i = 0; i < 8; ++i)
        {
            EXPECT_NEAR (rig->getReverb().getTargetDelays()[i] / rate, reverbDelays[i] / 48000.0, 1.0e-6) << rate;
            // Same 60 dB decay time: log(gain) per second of loop delay is the same.
            const auto perSecond = std::log (rig->getReverb().getFeedbackGains()[i]) / (rig->getReverb().getTargetDelays()[i] / rate);
            // For a decay time T this quotient is -ln(1000) / T, whatever the delay's length. At T
            // = 2 s, a 0.05 s loop has a gain of about 0.841, and log(0.841) / 0.05 is about
            // -3.45.
            const auto perSecondBefore = std::log (reverbGains[i]) / (reverbDelays[i] / 48000.0);
            // The tolerance is a thousandth of the value; the absolute value is needed because the
            // logarithm of a gain below 1 is negative.
            EXPECT_NEAR (perSecond, perSecondBefore, 1.0e-3 * std::abs (perSecondBefore)) << rate;
        }
    }
}

// A host may cut the stream as it likes. Smoothing or modulation that advanced once per block,
// rather than with the samples, would show up here as a difference.
TEST (SpaceEngine, BlockSizesDoNotChangeTheOutput)
{
    for (const auto& program : { quarrick::factoryPrograms[1], quarrick::factoryPrograms[5] })
    {
        constexpr double rate = 44100.0;
        const auto input = makeSignal (2, 30000, rate, 0.7f, 3);

        // Both are prepared for the same maximum, so the cuts are the sole difference between
        // them.
        Rig whole (program), pieces (program);
        whole->prepare (rate, 30000);
        pieces->prepare (rate, 30000);
        const auto expected = processInBlocks (*whole, input, 30000);

        juce::AudioBuffer<float> out (input);
        juce::Random random (11);
        for (int pos = 0; pos < out.getNumSamples();)
        {
            // Blocks of 1 to 1499 samples, since the range excludes its end, and fewer for the
            // last one.
            const int n = std::min (random.nextInt ({ 1, 1500 }), out.getNumSamples() - pos);
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, pos, n);
            pieces->process (view, 120.0);
            pos += n;
        }

        float maxDiff = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                maxDiff = std::max (maxDiff, std::abs (out.getSample (ch, i) - expected.getSample (ch, i)));
        // Not compared to the bit: cutting at other places may round differently, but the
        // difference must stay below -100 dBFS.
        EXPECT_LT (maxDiff, 1.0e-5f) << program.name;
    }
}

TEST (SpaceEngine, RunsWithoutDenormalsAndLeavesTheCallersModeAsItWas)
{
    // A quiet tail decays through the denormal range: the output must not depend on the caller's
    // mode, and the caller's mode must survive the call.
    constexpr double rate = 48000.0;
    // The samples start near 1e-30, still normal floats; the tail then sinks towards 1e-38, where
    // denormals begin. One second of input is too short for the engine to fall asleep, so the
    // quiet signal really is processed.
    auto input = makeSignal (2, 48000, rate, 1.0e-30f, 5);
    std::vector<juce::AudioBuffer<float>> outputs;
    // Remembered so the test can put the thread's mode back and later tests run as they would
    // have.
    const bool callersMode = juce::FloatVectorOperations::areDenormalsDisabled();
    for (const bool denormalsOff : { false, true })
    {
        Rig rig;
        rig->prepare (rate, 256);
        // Set after prepare, directly before the blocks, as a host thread with this mode would
        // call the engine.
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (denormalsOff);
        juce::AudioBuffer<float> out (input);
        for (int pos = 0; pos < out.getNumSamples(); pos += 256)
        {
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, pos, std::min (256, out.getNumSamples() - pos));
            rig->process (view, 120.0);
            // Checked after every block, because one that forgot to restore the mode would change
            // how the next one starts.
            EXPECT_EQ (juce::FloatVectorOperations::areDenormalsDisabled(), denormalsOff);
        }
        // Restored before the next rig is built, so both are prepared in the same mode.
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (callersMode);
        outputs.push_back (out);
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (outputs[0].getSample (ch, i), outputs[1].getSample (ch, i)) << "channel " << ch << " sample " << i;
}

// Sends the hardest ordinary material through each program and requires every output sample to be
// finite and below full scale.
TEST (SpaceEngine, FactoryProgramsStayFiniteAndBelowOne)
{
    for (const auto& program : quarrick::factoryPrograms)
        for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
            for (int channels : { 2, 1 })
            {
                // Leaves six runs per program: five rates in stereo and one in mono.
                if (channels == 1 && rate != 48000.0)
                    continue; // the mono path once per program keeps this test cheap

                Rig rig (program);
                rig->prepare (rate, 512);
                // Loud material, then clipped full-scale square waves, then the tail.
                auto signal = makeSignal (channels, (int) (rate * 0.4), rate, 1.0f);
                auto square = juce::AudioBuffer<float> (channels, (int) (rate * 0.2));
                // The sign changes every 37 samples, about 649 Hz at 48 kHz, with the level at
                // full scale throughout.
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < square.getNumSamples(); ++i)
                        square.setSample (ch, i, (i / 37) % 2 == 0 ? 1.0f : -1.0f);
                juce::AudioBuffer<float> tail (channels, (int) (rate * 0.2));
                tail.clear();

                // All three go through the same engine in this order, so the square wave meets a
                // delay and reverb already filled, and the tail shows what both have left behind.
                for (auto* part : { &signal, &square, &tail })
                {
                    const auto out = processInBlocks (*rig, *part, 512);
                    for (int ch = 0; ch < channels; ++ch)
                        for (int i = 0; i < out.getNumSamples(); ++i)
                        {
                            const auto y = out.getSample (ch, i);
                            ASSERT_TRUE (std::isfinite (y)) << program.name << " at " << rate;
                            ASSERT_LT (std::abs (y), 1.0f) << program.name << " at " << rate;
                        }
                }
                // The reduction is kept apart from the audio, so a NaN there would not be noticed
                // in the output.
                ASSERT_TRUE (std::isfinite (rig->getDuckingReductionDb()));
            }
}

TEST (SpaceEngine, ScrubZeroesNonFiniteSamplesAndMeasuresThePeakOfTheRest)
{
    // Against the plain loop: one and two channels, lengths that end in whole groups of sixteen, in a
    // group of four after them and in single samples, a bad sample in a group and past it, and none;
    // what lies beyond the block stays.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // For example, 23 is one group of sixteen, one of four and three single samples, while 3 has
    // single samples alone.
    for (const int channels : { 1, 2 })
        for (const int n : { 1, 3, 4, 7, 20, 23, 64, 67 })
            for (const float bad : { nan, inf, -inf, 0.0f })
            {
                auto buffer = makeSignal (channels, n + 2, 48000.0, 0.5f, n);
                // Zero stands for the run without bad samples.
                if (bad != 0.0f)
                {
                    // One bad sample ends the last channel and one sits in the middle of the
                    // first. With one channel and one sample both fall on the same place, and the
                    // expected peak is 0.
                    buffer.setSample (channels - 1, n - 1, bad);
                    buffer.setSample (0, n / 2, bad);
                }
                // Lies past the n samples handed over, so it must neither be zeroed nor count
                // towards the peak.
                buffer.setSample (0, n + 1, nan);
                // Copied after the bad samples are in, so the plain loop starts from the same data
                // as the function.
                auto expected = buffer;
                float expectedPeak = 0.0f;
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        const auto x = expected.getSample (ch, i);
                        expected.setSample (ch, i, std::isfinite (x) ? x : 0.0f);
                        expectedPeak = std::max (expectedPeak, std::abs (expected.getSample (ch, i)));
                    }

                // Exact equality holds because the peak is one of the samples' magnitudes,
                // whatever order they are visited in.
                EXPECT_EQ (quarrick::zeroNonFiniteAndMeasurePeak (buffer, n), expectedPeak) << channels << " channels, " << n;
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i)) << channels << " channels, " << n << ", sample " << i;
                EXPECT_TRUE (std::isnan (buffer.getSample (0, n + 1)));
            }
}

TEST (SpaceEngine, NonFiniteInputDoesNotSilenceIt)
{
    // After a block with NaN or Inf samples the engine sounds as if those samples had been 0.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (const float value : bad)
    {
        constexpr double rate = 48000.0;
        constexpr int blockSize = 256;
        // Two equal engines get the same stream except for the bad samples, which the second
        // receives as zeros.
        Rig hit (quarrick::factoryPrograms[1]), clean (quarrick::factoryPrograms[1]);
        // Assigns the value to both, not the binding. Full ducking brings the level detector into
        // play, where a stored NaN would otherwise keep coming back.
        hit.params.ducking = clean.params.ducking = 1.0f;
        hit->prepare (rate, blockSize);
        clean->prepare (rate, blockSize);

        // 5120 samples first, so the stages already hold sound when the bad samples arrive.
        auto lead = makeSignal (2, blockSize * 20, rate);
        processInBlocks (*hit, lead, blockSize);
        processInBlocks (*clean, lead, blockSize);

        auto poisoned = makeSignal (2, blockSize, rate, 0.5f, 2);
        auto zeroed = poisoned;
        // The two bad samples are at different places in different channels, so a check of one
        // channel or of the block's start would miss one.
        poisoned.setSample (0, 17, value);
        zeroed.setSample (0, 17, 0.0f);
        poisoned.setSample (1, 200, value);
        zeroed.setSample (1, 200, 0.0f);
        hit->process (poisoned, 120.0);
        clean->process (zeroed, 120.0);
        // Bit equality also covers the bad block itself, not just the sound after it.
        EXPECT_TRUE (identical (poisoned, zeroed));

        // A short block: the bad sample sits past the last group of four.
        auto shortPoisoned = makeSignal (2, 7, rate, 0.5f, 3);
        auto shortZeroed = shortPoisoned;
        // Seven samples are one group of four and three single ones; index 6 is the last.
        shortPoisoned.setSample (1, 6, value);
        shortZeroed.setSample (1, 6, 0.0f);
        hit->process (shortPoisoned, 120.0);
        clean->process (shortZeroed, 120.0);
        EXPECT_TRUE (identical (shortPoisoned, shortZeroed));
        EXPECT_TRUE (std::isfinite (hit->getDuckingReductionDb()));

        // Follows on the same engines, so a trace left in a filter, the detector or the reverb
        // would separate the two outputs.
        const auto next = makeSignal (2, blockSize * 40, rate, 0.5f, 4);
        const auto outHit = processInBlocks (*hit, next, blockSize);
        const auto outClean = processInBlocks (*clean, next, blockSize);
        EXPECT_TRUE (identical (outHit, outClean));
        EXPECT_GT (peakOf (outHit), 0.1f);

        // The wet path is alive, not only the dry: output differs from the input.
        double wetEnergy = 0.0;
        // Sums the squared difference between output and dry input; an engine that merely passed
        // its input on would give 0.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < next.getNumSamples(); ++i)
                wetEnergy += std::pow ((double) outHit.getSample (ch, i) - next.getSample (ch, i), 2.0);
        EXPECT_GT (wetEnergy, 1.0);
    }
}

// After a release, no sound from before may return, even with silence as the next input.
TEST (SpaceEngine, ReleaseResourcesClearsTheTail)
{
    Rig rig;
    // Fully wet and at the largest size, so without the release these blocks would leave a clear
    // tail.
    rig.params.wet = 1.0f;
    rig.params.size = 1.0f;
    rig->prepare (48000.0, 512);
    auto loud = makeSignal (2, 512 * 10, 48000.0);
    processInBlocks (*rig, loud, 512);
    rig->releaseResources();

    juce::AudioBuffer<float> b (2, 512);
    b.clear();
    rig->process (b, 120.0);
    // Exact zero, not just quiet: the stored sound must be gone rather than faded.
    EXPECT_EQ (peakOf (b), 0.0f);
    EXPECT_EQ (rig->getDuckingReductionDb(), 0.0f);
}

TEST (SpaceEngine, HugeFiniteInputDoesNotSilenceIt)
{
    // A finite but absurd sample must not push any state to Inf or NaN: later the engine sounds
    // roughly as it would have without it (the long programs still carry the kick in their tail).
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    const auto later = makeSignal (2, (int) rate * 2, rate, 0.5f, 4);
    // Energy is counted over the last half second, which gives the kick 1.5 s to fade.
    const int from = (int) (rate * 1.5);

    // Returns the late energy after a first block with or without the huge sample, or -1 if a
    // sample is not finite. A value of 0 asks for the run without it.
    auto lateEnergy = [&] (float hugeValue, const quarrick::FactoryProgram& program) {
        Rig rig (program);
        // The ducking detector follows the dry level and needs about 10 s to release from 1e30.
        rig.params.ducking = 0.0f;
        rig->prepare (rate, blockSize);
        auto block = makeSignal (2, blockSize, rate);
        if (hugeValue != 0.0f)
        {
            block.setSample (0, 10, hugeValue);
            block.setSample (1, 10, hugeValue);
        }
        rig->process (block, 120.0);
        const auto out = processInBlocks (*rig, later, blockSize);
        double e = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const auto y = out.getSample (ch, i);
                if (! std::isfinite (y))
                    return -1.0;
                // Converted to double before multiplying, so the square is not limited to float
                // range.
                if (i >= from)
                    e += (double) y * y;
            }
        return e;
    };

    for (const auto& program : quarrick::factoryPrograms)
    {
        const auto reference = lateEnergy (0.0f, program);
        // Makes sure there is real sound to compare with; it also puts the -1 of a failed run far
        // outside the tolerance.
        ASSERT_GT (reference, 10.0);
        // The square of 1e30 already overflows a float, and 3e38 is close to the largest float
        // (about 3.4e38), so even doubling it overflows.
        for (const float value : { 1.0e30f, -3.0e38f })
            EXPECT_NEAR (lateEnergy (value, program), reference, 0.25 * reference) << program.name << " " << value;
    }
}

TEST (SpaceEngine, EchoLandsAtTheQuarterNoteInSeconds)
{
    // No tempo from the host: 120 BPM, a quarter note is 0.5 s at every rate, also after re-preparing.
    Rig rig;
    rig.params.wet = 1.0f;
    // Without the dry signal, and with the delay fully mixed in and no feedback, the impulse
    // returns as a single echo.
    rig.params.killDry = 1.0f;
    rig.params.delayMix = 1.0f;
    rig.params.delayFeedback = 0.0f;
    rig.params.delaySync = 4.0f;
    // The smallest size and full damping keep the reverb from hiding the echo.
    rig.params.size = 0.0f;
    rig.params.damp = 1.0f;

    for (double rate : { 48000.0, 96000.0, 44100.0 })
    {
        // The same engine is prepared again for each rate, so nothing of the previous impulse may
        // remain.
        rig->prepare (rate, 512);
        juce::AudioBuffer<float> b (2, (int) rate);
        b.clear();
        b.setSample (0, 0, 0.5f);
        b.setSample (1, 0, 0.5f);
        // A tempo of 0 selects 120 BPM: the echo is due at sample 24000 at 48 kHz, 48000 at 96 kHz
        // and 22050 at 44.1 kHz.
        const auto out = processInBlocks (*rig, b, 512, 0.0);

        int peakAt = 0;
        float peak = 0.0f;
        // Starts a quarter of a second in, so the impulse's immediate response cannot be taken for
        // the echo.
        for (int i = (int) (0.25 * rate); i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > peak)
            {
                peak = std::abs (out.getSample (0, i));
                peakAt = i;
            }
        EXPECT_GT (peak, 0.1f) << rate;
        // The oversampler's filters add a few samples of group delay.
        EXPECT_NEAR (peakAt, 0.5 * rate, 8.0) << rate;
    }
}

// The same phrase after silence sounds the same to the bit: just prepared or woken from sleep, after
// a short or a long silence, starting anywhere in its block. Nothing that shapes the sound (the
// reverb's modulation, its read positions) may move while the engine has heard nothing.
TEST (SpaceEngine, APhraseAfterSilenceSoundsTheSameEveryTime)
{
    constexpr double rate = 48000.0;
    // The phrase lasts 12000 samples and 24000 are recorded, so its tail is compared as well.
    const int burstLength = (int) (0.25 * rate), heardLength = (int) (0.5 * rate);
    auto burst = makeSignal (2, burstLength, rate);

    for (const auto& program : quarrick::factoryPrograms)
    {
        for (const int blockSize : { 64, 512, 4096 })
        {
            Rig rig (program);
            rig->prepare (rate, blockSize);

            // Plays silence, then the burst from sample offset into a block, and returns what is heard from its start.
            auto playAfterSilence = [&] (int silentBlocks, int offset) {
                juce::AudioBuffer<float> block (2, blockSize);
                for (int b = 0; b < silentBlocks; ++b)
                {
                    block.clear();
                    rig->process (block, 120.0);
                }
                juce::AudioBuffer<float> heard (2, heardLength);
                // Starts below zero, so sample 0 of the burst lands at index offset of the first
                // block. With 512 samples and an offset of 170, done is -170 and i = 170 gives 0.
                // The conditions inside drop what lies before the start or past the end.
                for (int done = -offset; done < heardLength; done += blockSize)
                {
                    block.clear();
                    for (int i = 0; i < blockSize; ++i)
                        for (int ch = 0; ch < 2; ++ch)
                            if (done + i >= 0 && done + i < burstLength)
                                block.setSample (ch, i, burst.getSample (ch, done + i));
                    rig->process (block, 120.0);
                    for (int i = 0; i < blockSize; ++i)
                        for (int ch = 0; ch < 2; ++ch)
                            if (done + i >= 0 && done + i < heardLength)
                                heard.setSample (ch, done + i, block.getSample (ch, i));
                }
                return heard;
            };
            // Feeds silence until the engine sleeps and returns whether it did. The limit of 120 s
            // ends the loop if a program's tail never lets it.
            auto sleepAfterIt = [&] {
                juce::AudioBuffer<float> block (2, blockSize);
                for (int b = 0; b < (int) (120.0 * rate) / blockSize && ! rig->isSleeping(); ++b)
                {
                    block.clear();
                    rig->process (block, 120.0);
                }
                return rig->isSleeping();
            };

            // The reference: freshly prepared, three silent blocks, and the burst a third of the
            // way into the fourth.
            const auto first = playAfterSilence (3, blockSize / 3);
            // Stops the test here, because without sleep the next phrase would overlap the old
            // tail and the comparison would mean nothing.
            ASSERT_TRUE (sleepAfterIt()) << program.name;
            // The first seven samples of the burst alone fall into the block that wakes the
            // engine, so a late wake-up would lose them.
            const auto afterSleep = playAfterSilence (1, blockSize - 7);
            ASSERT_TRUE (sleepAfterIt()) << program.name;
            // Seven more seconds asleep, then a burst that starts exactly with a block.
            const auto afterLongSleep = playAfterSilence ((int) (7.0 * rate) / blockSize, 0);
            // Prepares the same engine again, which must bring back the state of a new one.
            rig->prepare (rate, blockSize);
            // 1.5 s is below the two seconds needed for sleep, so this silence is spent awake.
            const auto afterLongSilence = playAfterSilence ((int) (1.5 * rate) / blockSize, 1);

            // Two silent recordings would also be identical; this rules that out.
            EXPECT_GT (peakOf (first), 0.01f);
            EXPECT_TRUE (identical (afterSleep, first)) << program.name << ", " << blockSize << " frames: woken from sleep";
            EXPECT_TRUE (identical (afterLongSleep, first)) << program.name << ", " << blockSize << " frames: after a long sleep";
            EXPECT_TRUE (identical (afterLongSilence, first)) << program.name << ", " << blockSize << " frames: prepared, then silence";
        }
    }
}

// A NaN that got into a stage (here through a raw parameter value, which the processor's parameters
// no longer let through) once left the filter, delay or reverb state NaN for good: silence until the
// host prepared the engine again. The next block now resets that stage.
TEST (SpaceEngine, RecoversFromANonFiniteValueInsideAStage)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const auto signal = makeSignal (2, blockSize, rate);

    for (int index = 0; index < 15; ++index)
    {
        // A new rig for each parameter, so damage from one cannot reach the next.
        Rig rig (quarrick::factoryPrograms[1]);
        rig->prepare (rate, blockSize);
        auto& p = rig.params;
        // Pointers, because a Value cannot be copied and the test has to write to the one the
        // engine reads.
        quarrick::test::EngineTestParameters::Value* const values[] = { &p.wet, &p.drive, &p.width, &p.delaySync, &p.delayFeedback,
                                                                        &p.delayMix, &p.lowcut, &p.highcut, &p.size, &p.damp,
                                                                        &p.routing, &p.pingPong, &p.preDelay, &p.ducking, &p.killDry };
        auto& value = *values[index];
        SCOPED_TRACE ("parameter " + std::to_string (index));

        // Plays the same block repeatedly and returns the peak. A sample that is not finite counts
        // as 1e9, so it fails the limits below instead of being passed over as in peakOf.
        const auto play = [&] (int blocks) {
            float peak = 0.0f;
            for (int block = 0; block < blocks; ++block)
            {
                auto buffer = signal;
                rig->process (buffer, 0.0);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        peak = std::max (peak, std::isfinite (buffer.getSample (ch, i)) ? std::abs (buffer.getSample (ch, i)) : 1.0e9f);
            }
            return peak;
        };
        // Fills the stages with 213 ms of sound, so the NaN meets an engine in normal use.
        play (20);
        // Reads the number out of the Value, so that it survives the overwrite and can be put
        // back.
        const float sane = value;
        value = std::numeric_limits<float>::quiet_NaN();
        // Even the block that reads the NaN must come out finite and below full scale.
        EXPECT_LT (play (1), 1.0f);
        value = sane;
        play (10); // 107 ms: every ramp has ended
        const auto peak = play (20);
        // The lower limit shows that sound has come back, since a stage stuck in silence would
        // pass the upper one.
        EXPECT_GT (peak, 0.05f);
        EXPECT_LT (peak, 1.0f);
    }
}
