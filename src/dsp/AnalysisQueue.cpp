/*
 * Mixes audio blocks down to mono and hands them to a reader through a ring buffer, without locks
 * or allocation. The fifo only deals out index ranges into store; the samples are copied first and
 * then published by finishedWrite or released by finishedRead. When the reader falls behind, the
 * newest samples are dropped and the queued ones stay.
 */
#include "AnalysisQueue.h"

namespace quarrick
{
void AnalysisQueue::push (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const int numChannels = buffer.getNumChannels();
    if (numChannels <= 0 || numSamples <= 0)
        return;

    const int wanted = std::min (numSamples, capacity);
    int start1, size1, start2, size2;
    // The free space comes back as up to two runs, the second starting at the front of store after
    // a wrap. Their sum can be less than wanted, even 0.
    fifo.prepareToWrite (wanted, start1, size1, start2, size2);

    const float scale = 1.0f / (float) numChannels;
    auto writeRun = [&] (int storeStart, int count, int sourceStart)
    {
        auto* dest = store.data() + storeStart;
        const auto* left = buffer.getReadPointer (0, sourceStart);
        if (numChannels == 1)
        {
            std::copy_n (left, count, dest);
            return;
        }

        const auto* right = buffer.getReadPointer (1, sourceStart);
        if (numChannels == 2)
        {
            for (int i = 0; i < count; ++i)
                dest[i] = (left[i] + right[i]) * scale;
            return;
        }

        for (int i = 0; i < count; ++i)
        {
            float sum = 0.0f;
            for (int ch = 0; ch < numChannels; ++ch)
                sum += buffer.getSample (ch, sourceStart + i);
            dest[i] = sum * scale;
        }
    };

    writeRun (start1, size1, 0);
    writeRun (start2, size2, size1);
    fifo.finishedWrite (size1 + size2);
}

int AnalysisQueue::read (float* dest) noexcept
{
    if (dest == nullptr)
        return 0;

    int start1, size1, start2, size2;
    fifo.prepareToRead (readMax, start1, size1, start2, size2);
    std::copy_n (store.data() + start1, size1, dest);
    std::copy_n (store.data() + start2, size2, dest + size1);
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

void AnalysisQueue::clear() noexcept
{
    // Only the positions are reset; old samples stay in store until overwritten.
    fifo.reset();
}
} // namespace quarrick
