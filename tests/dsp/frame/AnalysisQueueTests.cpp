// The queue between the audio thread and the display, with both sides running at once: the
// producer also clears it (the engine does when it falls asleep) while the reader is mid-read.
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>
#include "dsp/frame/AnalysisQueue.h"

TEST (AnalysisQueue, ClearingWhileTheReaderReadsNeverGivesOldOrInventedSamples)
{
    quarrick::AnalysisQueue queue;
    std::atomic<bool> running { true };
    std::atomic<int> cleared { 0 };

    // Every sample is its own position in the stream, so the reader can tell old from new.
    std::thread producer ([&] {
        juce::AudioBuffer<float> block (1, 64);
        int next = 1, blocks = 0;
        while (running.load() && next < (1 << 23))
        {
            for (int i = 0; i < 64; ++i)
                block.setSample (0, i, (float) next++);
            queue.push (block, 64);
            if (++blocks % 7 == 0)
            {
                queue.clear();
                ++cleared;
            }
            std::this_thread::sleep_for (std::chrono::microseconds (20)); // about an audio thread's pace
        }
    });

    std::vector<float> dest (quarrick::AnalysisQueue::readMax);
    float last = 0.0f;
    int reads = 0, badCounts = 0, backwards = 0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1500.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        const auto ready = queue.getNumReady();
        if (ready < 0 || ready >= quarrick::AnalysisQueue::capacity)
            ++badCounts;
        const int n = queue.read (dest.data());
        for (int i = 0; i < n; ++i)
        {
            if (dest[(size_t) i] <= last)
                ++backwards;
            last = dest[(size_t) i];
        }
        ++reads;
    }
    running = false;
    producer.join();

    EXPECT_EQ (badCounts, 0) << "counts outside the queue's size";
    EXPECT_EQ (backwards, 0) << "samples read again or out of order after a clear";
    EXPECT_GT (reads, 100);
    EXPECT_GT (cleared.load(), 100);
}
