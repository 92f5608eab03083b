#pragma once

#include <array>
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
    /** Producer side: drops everything queued. */
    void clear() noexcept;
    int getNumReady() const noexcept { return fifo.getNumReady(); }

private:
    juce::AbstractFifo fifo { capacity };
    std::array<float, capacity> store {};
};
} // namespace quarrick
