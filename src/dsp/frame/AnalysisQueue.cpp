/*
 * Passes a mono mix from one producer thread to one reader through a ring, without waiting. push()
 * fills slots, then publishes them by moving writeIndex; read() copies them out, then hands them
 * back by moving readIndex. clear() belongs to the producer and moves readIndex only if it wins
 * the busy flag; otherwise it leaves a mark for the reader to apply.
 */
#include "AnalysisQueue.h"

namespace quarrick
{
void AnalysisQueue::push (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const int numChannels = buffer.getNumChannels();
    if (numChannels <= 0 || numSamples <= 0)
        return;

    const int writeAt = writeIndex.load (std::memory_order_relaxed);
    // One slot stays empty so that equal positions mean an empty queue. Reading at 100 and writing
    // at 8000 leaves room for 291: a block of 512 stores 192 samples up to the end and 99 from the
    // start, and the rest are dropped.
    const int room = capacity - 1 - distance (readIndex.load (std::memory_order_acquire), writeAt);
    const int count = std::min (numSamples, room);
    const int size1 = std::min (count, capacity - writeAt);

    const float scale = 1.0f / (float) numChannels;
    auto writeRun = [&] (int storeStart, int runLength, int sourceStart) {
        auto* dest = store.data() + storeStart;
        const auto* left = buffer.getReadPointer (0, sourceStart);
        if (numChannels == 1)
        {
            std::copy_n (left, runLength, dest);
            return;
        }

        const auto* right = buffer.getReadPointer (1, sourceStart);
        if (numChannels == 2)
        {
            for (int i = 0; i < runLength; ++i)
                dest[i] = (left[i] + right[i]) * scale;
            return;
        }

        for (int i = 0; i < runLength; ++i)
        {
            float sum = 0.0f;
            for (int ch = 0; ch < numChannels; ++ch)
                sum += buffer.getSample (ch, sourceStart + i);
            dest[i] = sum * scale;
        }
    };

    if (count <= 0)
        return;
    writeRun (writeAt, size1, 0);
    writeRun (0, count - size1, size1);
    writeIndex.store ((writeAt + count) % capacity, std::memory_order_release);
}

int AnalysisQueue::readStartAfterDrop (int readAt, int writeAt) const noexcept
{
    // The mark may lie behind samples a read took since the clear: the drop never goes back.
    const int mark = dropUpTo.load (std::memory_order_relaxed);
    // With reading at 500, the mark at 700 and writing at 900, reading resumes at 700. Had a read
    // already reached 800, the mark would be 8092 ahead around the ring, so 800 stands.
    return distance (readAt, mark) <= distance (readAt, writeAt) ? mark : readAt;
}

int AnalysisQueue::read (float* dest) noexcept
{
    if (dest == nullptr || busy.exchange (true, std::memory_order_acquire))
        return 0; // the producer is emptying the queue this very moment

    // Taken before writeIndex is loaded, so the position seen is at least as new as the mark. In
    // the other order the mark could seem to lie past the end and the drop would be lost.
    const bool drop = dropPending.exchange (false, std::memory_order_acquire);
    const int writeAt = writeIndex.load (std::memory_order_acquire);
    int readAt = readIndex.load (std::memory_order_relaxed);
    if (drop)
        readAt = readStartAfterDrop (readAt, writeAt);

    const int count = std::min (readMax, distance (readAt, writeAt));
    const int size1 = std::min (count, capacity - readAt);
    std::copy_n (store.data() + readAt, size1, dest);
    std::copy_n (store.data(), count - size1, dest + size1);
    readIndex.store ((readAt + count) % capacity, std::memory_order_release);
    busy.store (false, std::memory_order_release);
    return count;
}

int AnalysisQueue::getNumReady() const noexcept
{
    const int writeAt = writeIndex.load (std::memory_order_acquire);
    auto readAt = readIndex.load (std::memory_order_acquire);
    if (dropPending.load (std::memory_order_acquire))
        readAt = readStartAfterDrop (readAt, writeAt);
    return distance (readAt, writeAt);
}

void AnalysisQueue::clear() noexcept
{
    if (! busy.exchange (true, std::memory_order_acquire))
    {
        dropPending.store (false, std::memory_order_relaxed);
        readIndex.store (writeIndex.load (std::memory_order_relaxed), std::memory_order_release);
        busy.store (false, std::memory_order_release);
        return;
    }
    // Stored before the flag that publishes it. Samples pushed later lie past the mark and
    // survive.
    dropUpTo.store (writeIndex.load (std::memory_order_relaxed), std::memory_order_relaxed);
    dropPending.store (true, std::memory_order_release);
}
} // namespace quarrick
