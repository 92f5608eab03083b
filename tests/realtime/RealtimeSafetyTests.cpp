/*
 * Proves that audio processing makes no heap allocation or free while rates, block sizes,
 * programs, parameters, bypass and sleep change around it. AudioThread plays the host: the test
 * thread hands it a batch of blocks, waits for the end, changes settings, and hands over the next.
 * Counting is armed on that thread just around the process call, so what the test thread allocates
 * while changing settings does not count. Each test prepares the processor, resets the counts,
 * runs its batches and reads the counts while the audio thread is idle. The first test checks the
 * counter itself, since a zero from a blind counter would prove nothing.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include "AllocationCounter.h"
#include "processor/FactoryPrograms.h"
#include "processor/PluginProcessor.h"

using quarrick::test::getAllocationCounts;
using quarrick::test::resetAllocationCounts;
using quarrick::test::ScopedAllocationCounting;

namespace
{
// A transport that is always playing at sample 0, with only the tempo variable. The tempo is
// atomic because the test thread sets it and the processor may ask for it on the audio thread.
class TempoPlayHead final : public juce::AudioPlayHead
{
public:
    std::atomic<double> bpm { 120.0 };

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm.load());
        info.setTimeInSamples (0);
        info.setIsPlaying (true);
        return info;
    }
};

juce::String describe (const quarrick::test::AllocationCounts& counts)
{
    juce::String s;
    s << counts.allocations << " allocations and " << counts.frees << " frees; first sizes:";
    // The count can exceed the recorded sizes, so the loop stops at the array's length: 20
    // allocations list 8 sizes.
    for (int i = 0; i < std::min<long long> (counts.allocations, quarrick::test::AllocationCounts::maxRecorded); ++i)
        s << " " << (juce::int64) counts.firstSizes[i];
    return s + " (run with QUARRICK_TRAP_ALLOCATIONS=1 in a debugger to see where)";
}

/** processBlock on a thread of its own, like a host's audio thread. The test thread hands it some
    blocks at a time and changes parameters, programs and the host's bypass while it waits, so every
    change lands between two blocks. Only processBlock (or processBlockBypassed) is counted. */
class AudioThread
{
public:
    AudioThread (juce::AudioProcessor& p, int numChannels, int blockSize)
        : processor (p), buffer (numChannels, blockSize), thread ([this] { loop(); })
    {
    }

    // quit is set under the mutex so that the waiting thread cannot miss it between testing its
    // condition and going to sleep. The join must come before the members are destroyed, since the
    // loop uses them.
    ~AudioThread()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            quit = true;
        }
        wake.notify_all();
        thread.join();
    }

    /** Runs that many blocks of test signal (noise and a tone, now and then a non-finite sample
        or a peak above full scale) and returns when they are done. */
    void runBlocks (int numBlocks, float level = 0.3f)
    {
        // The lock is held until done.wait releases it, so the audio thread sees the batch size
        // and level together. The call blocks until the batch ends, so one test thread can have
        // only one batch under way.
        std::unique_lock<std::mutex> lock (mutex);
        pending = numBlocks;
        signalLevel = level;
        wake.notify_all();
        done.wait (lock, [this] { return pending == 0; });
    }

private:
    void loop()
    {
        juce::MidiBuffer midi;
        for (;;)
        {
            int blocks = 0;
            float level = 0.0f;
            {
                // Held just long enough to copy the job. The blocks then run without the mutex.
                std::unique_lock<std::mutex> lock (mutex);
                wake.wait (lock, [this] { return quit || pending > 0; });
                if (quit)
                    return;
                blocks = pending;
                level = signalLevel;
            }

            for (int b = 0; b < blocks; ++b)
            {
                fill (level);
                // Armed after fill and disarmed at the end of each pass, so neither the test
                // signal nor the locking and notifying around the batch is counted.
                const ScopedAllocationCounting counting;
                if (bypassed.load())
                    processor.processBlockBypassed (buffer, midi);
                else
                    processor.processBlock (buffer, midi);
            }

            {
                // Cleared in one go rather than per block, because runBlocks takes zero to mean
                // that the whole batch is done.
                const std::lock_guard<std::mutex> lock (mutex);
                pending = 0;
            }
            done.notify_all();
        }
    }

    void fill (float level) noexcept
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // A congruential generator that relies on unsigned overflow wrapping at 32 bits. It
            // needs no allocation and gives the same noise on each run.
            noise = noise * 1664525u + 1013904223u;
            // The upper 24 bits fit a float exactly: 0 to 16777215, divided by 8388608, gives 0 up
            // to just under 2, and so -1 up to just under 1.
            const auto n = (float) (noise >> 8) / 8388608.0f - 1.0f;
            phase += 0.031f;
            if (phase > juce::MathConstants<float>::twoPi)
                phase -= juce::MathConstants<float>::twoPi;
            // Noise and tone weigh 0.6 and 0.4, so the sum stays within the level. The tone is
            // shifted by one radian per channel, so the two sides of a stereo buffer differ.
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, i, level * (0.6f * n + 0.4f * std::sin (phase + (float) ch)));
        }

        // The counter advances only on blocks with signal, because the level is tested first.
        // Silent batches therefore stay pure zeros and can let the engine fall asleep. Block 89
        // gets the first peak and block 97 the first NaN.
        if (level > 0.0f && (++blockCounter % 97) == 0)
            buffer.setSample (0, buffer.getNumSamples() / 2, std::numeric_limits<float>::quiet_NaN());
        if (level > 0.0f && (blockCounter % 89) == 0)
            buffer.setSample (buffer.getNumChannels() - 1, 0, 4.0f);
    }

public:
    /** As the plug-in wrappers do while the host's own bypass is on. */
    std::atomic<bool> bypassed { false };

private:
    juce::AudioProcessor& processor;
    juce::AudioBuffer<float> buffer;
    uint32_t noise = 12345u;
    float phase = 0.0f;
    int blockCounter = 0;

    // Guards pending, signalLevel and quit. The buffer and the signal generator's state belong to
    // the audio thread alone once it runs.
    std::mutex mutex;
    std::condition_variable wake, done;
    int pending = 0;
    float signalLevel = 0.0f;
    bool quit = false;
    // Must stay the last member: members are built in declaration order, and the loop starts at
    // once and uses the mutex, the conditions and the flags above.
    std::thread thread;
};

void changeRandomParameters (juce::AudioProcessor& p, juce::Random& random, int count)
{
    const auto& params = p.getParameters();
    // Values are normalised, from 0 up to 1. The same parameter may be drawn more than once.
    for (int i = 0; i < count; ++i)
        params[random.nextInt (params.size())]->setValueNotifyingHost (random.nextFloat());
}
} // namespace

TEST (RealtimeSafety, CounterSeesEveryKindOfAllocationOnItsThreadOnly)
{
    // Alignment beyond the default sends make_unique to the aligned form of operator new.
    struct alignas (64) Wide
    {
        float v[16];
    };

    resetAllocationCounts();
    {
        // Declared first and so destroyed last, which lets the frees made by the other locals'
        // destructors count. The block makes seven allocations, counting the realloc, and at least
        // six frees: vector, two heap blocks, wide, plain and the audio buffer.
        const ScopedAllocationCounting counting;
        std::vector<int> vector (100);
        juce::HeapBlock<float> heap (100);         // malloc
        juce::HeapBlock<float> zeroed (100, true); // calloc
        heap.realloc (200);                        // realloc
        auto wide = std::make_unique<Wide>();      // aligned new
        auto* plain = new (std::nothrow) int (3);  // nothrow new
        heap[5] = 1.0f;
        juce::AudioBuffer<float> buffer (2, 64);

        // Use everything, or the compiler may drop an allocation together with its free.
        volatile float sink = 0.0f;
        sink = sink + (float) vector[3] + heap[5] + zeroed[7] + wide->v[1] + (float) *plain + buffer.getSample (1, 2);
        delete plain;
    }
    const auto counted = getAllocationCounts();
    EXPECT_GE (counted.allocations, 7) << describe (counted);
    EXPECT_GE (counted.frees, 6) << describe (counted);

    resetAllocationCounts();
    {
        const ScopedAllocationCounting counting;
        std::thread other ([] { std::vector<int> elsewhere (1000); });
        other.join();
    }
    std::vector<int> unarmed (1000);
    // Starting a thread may allocate on this thread; nothing of the other thread's vector counts.
    EXPECT_LT (getAllocationCounts().allocations, 3);
}

TEST (RealtimeSafety, ProcessBlockNeverAllocatesAtAnyRateBlockSizeProgramOrParameterChange)
{
    constexpr double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    constexpr int blockSizes[] = { 1, 17, 64, 512, 4096 };
    constexpr double secondsPerProgram = 0.05;
    constexpr int framesPerChunk = 256; // parameters change after at most this many frames

    juce::Random random (20240601);
    TempoPlayHead playHead;

    for (const auto rate : rates)
    {
        for (const int numChannels : { 2, 1 })
        {
            if (numChannels == 1 && rate != 44100.0)
                continue; // mono once is enough: it differs only in channel count

            QuarrickSpaceAudioProcessor processor;
            const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            ASSERT_TRUE (processor.setBusesLayout ({ { layout }, { layout } }));
            processor.setPlayHead (&playHead);

            for (const int blockSize : blockSizes)
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, " << numChannels << " channels, blocks of " << blockSize);
                // Calling prepareToPlay directly does not update the rate and block size that the
                // base class reports, so they are set first, as a plug-in wrapper would.
                processor.setRateAndBufferSizeDetails (rate, blockSize);
                processor.prepareToPlay (rate, blockSize);
                AudioThread audio (processor, numChannels, blockSize);

                // Blocks of 64 run 4 to a chunk, while blocks of 512 run one at a time. At 48 kHz
                // with blocks of 64, a program needs max (512, 2400) = 2400 frames, which rounds
                // up to 10 chunks of 256. Blocks of 4096 need 8 * 4096 frames, so 8 chunks.
                const int blocksPerChunk = std::max (1, framesPerChunk / blockSize);
                const int framesPerProgram = std::max (8 * blockSize, (int) (secondsPerProgram * rate));
                const int chunksPerProgram = (framesPerProgram + blocksPerChunk * blockSize - 1) / (blocksPerChunk * blockSize);

                // Reset after preparing, which may allocate. The counts then add up over the
                // programs, and since the first non-zero one ends the test, the program named in
                // the message is the one that caused it.
                resetAllocationCounts();
                for (int program = 0; program < (int) quarrick::factoryPrograms.size(); ++program)
                {
                    processor.setCurrentProgram (program);
                    playHead.bpm = 60.0 + random.nextInt (140);
                    audio.runBlocks (blocksPerChunk);

                    // Starts at 1 because the first chunk has already run with the program's own
                    // values.
                    for (int chunk = 1; chunk < chunksPerProgram; ++chunk)
                    {
                        changeRandomParameters (processor, random, 3);
                        // Flips the bypass about once in eight chunks and otherwise keeps it, so
                        // it can carry over into the next program.
                        audio.bypassed = random.nextInt (8) == 0 ? ! audio.bypassed.load() : audio.bypassed.load();
                        audio.runBlocks (blocksPerChunk);
                    }

                    const auto counts = getAllocationCounts();
                    ASSERT_EQ (counts.allocations + counts.frees, 0)
                        << quarrick::factoryPrograms[(size_t) program].name << ": " << describe (counts);
                }
                processor.releaseResources();
            }
            processor.setPlayHead (nullptr);
        }
    }
}

// A block longer than prepared is processed in prepared pieces, through views of the caller's buffer.
TEST (RealtimeSafety, BlocksLongerThanPreparedNeverAllocate)
{
    juce::Random random (20270104);
    for (const int numChannels : { 2, 1 })
    {
        QuarrickSpaceAudioProcessor processor;
        const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        ASSERT_TRUE (processor.setBusesLayout ({ { layout }, { layout } }));
        // 513 is one frame more than prepared, 4096 is eight full pieces, and the last pair
        // prepares for a block size of 0.
        for (const auto [prepared, longBlock] : { std::pair (512, 513), std::pair (512, 4096), std::pair (0, 8193) })
        {
            SCOPED_TRACE (testing::Message() << numChannels << " channels, prepared " << prepared << ", blocks of " << longBlock);
            processor.prepareToPlay (48000.0, prepared);
            AudioThread audio (processor, numChannels, longBlock);
            // Two blocks run before the reset, so the count covers steady running and the changes
            // below, not the start.
            audio.runBlocks (2);
            resetAllocationCounts();
            for (int program = 0; program < (int) quarrick::factoryPrograms.size(); ++program)
            {
                processor.setCurrentProgram (program);
                audio.runBlocks (3);
                changeRandomParameters (processor, random, 3);
                audio.runBlocks (3);
            }
            const auto counts = getAllocationCounts();
            ASSERT_EQ (counts.allocations + counts.frees, 0) << describe (counts);
        }
    }
}

TEST (RealtimeSafety, FallingAsleepSleepingAndWakingNeverAllocate)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    QuarrickSpaceAudioProcessor processor;
    processor.setCurrentProgram (0);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    AudioThread audio (processor, 2, blockSize);
    juce::Random random (7);

    resetAllocationCounts();
    audio.runBlocks (50);

    // 30 s of silence is 2812 blocks. Sleep is looked up between batches of 10, while the audio
    // thread waits.
    const int maxSilentBlocks = (int) (30.0 * rate / blockSize);
    int silentBlocks = 0;
    for (; silentBlocks < maxSilentBlocks && ! processor.isSleeping(); silentBlocks += 10)
        audio.runBlocks (10, 0.0f);
    ASSERT_TRUE (processor.isSleeping()) << "the engine never fell asleep on silence";

    // Changed parameters alone must not wake the engine. Twenty silent blocks leave it asleep, and
    // a single block with signal wakes it.
    changeRandomParameters (processor, random, 5);
    audio.runBlocks (20, 0.0f);
    EXPECT_TRUE (processor.isSleeping());
    audio.runBlocks (1);
    EXPECT_FALSE (processor.isSleeping());
    audio.runBlocks (20);

    const auto counts = getAllocationCounts();
    EXPECT_EQ (counts.allocations + counts.frees, 0) << describe (counts);
}

// A stage left non-finite is reset on the audio thread (a NaN written straight into the values the
// engine reads, past the parameters that refuse it).
TEST (RealtimeSafety, RecoveringFromANonFiniteStageNeverAllocates)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    QuarrickSpaceAudioProcessor processor;
    processor.setCurrentProgram (1);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    AudioThread audio (processor, 2, blockSize);

    resetAllocationCounts();
    audio.runBlocks (20);
    for (const char* id : { "drive", "width", "delayMix", "highcut", "lowcut", "size", "delayFeedback", "wet" })
    {
        // This is the atomic that holds the plain value, so storing into it skips the range
        // handling a normal parameter change goes through.
        auto* raw = processor.parameters.getRawParameterValue (id);
        const auto sane = raw->load();
        raw->store (std::numeric_limits<float>::quiet_NaN());
        audio.runBlocks (1);
        // The NaN lasts for one block. The old value goes back before the next ten, so recovery is
        // counted too and the next parameter starts from working settings.
        raw->store (sane);
        audio.runBlocks (10);
    }

    const auto counts = getAllocationCounts();
    EXPECT_EQ (counts.allocations + counts.frees, 0) << describe (counts);
}
