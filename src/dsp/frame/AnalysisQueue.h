#pragma once

#include <array>
#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>

namespace quarrick
{
/** Single-producer, single-consumer queue of mono samples from the audio thread to the editor. */
class AnalysisQueue
{
public:
    static constexpr int capacity = 8192;
    static constexpr int readMax = 2048;

    /** Audio thread: queues the channel mean of the first samples of the block that fit. */
    void push (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    /** Reader: moves up to readMax of the oldest samples into dest (room for readMax); returns the count. */
    int read (float* dest) noexcept;
    /** Producer side: drops everything queued so far. */
    void clear() noexcept;
    /** Reader side: how many samples a read would find. */
    int getNumReady() const noexcept;

private:
    // Only the reader may move the read position, so the producer empties the queue itself only
    // while no read is under way, and otherwise leaves the reader a mark to drop up to. Neither
    // side ever waits for the other.
    static int distance (int from, int to) noexcept { return (to - from + capacity) % capacity; }
    int readStartAfterDrop (int readAt, int writeAt) const noexcept;

    std::array<float, capacity> store {};
    std::atomic<int> readIndex { 0 }, writeIndex { 0 };
    std::atomic<bool> busy { false };
    std::atomic<bool> dropPending { false };
    std::atomic<int> dropUpTo { 0 };
};
} // namespace quarrick
