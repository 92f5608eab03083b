#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <vector>

namespace quarrick
{
/** A two-channel, linearly interpolating delay line that reads and writes exactly like
    juce::dsp::DelayLine<float, Linear> (same samples, same sums) without its per-sample divisions.
    Both channels share one write position: write each channel's sample, then advance(). While the
    delay holds still, whole chunks no longer than the delay can be read and written at once.
    reset() costs nothing however long the line: what was stored before it reads as silence until
    it has been written over. */
class LinearDelayLine
{
public:
    void setMaximumDelay (int maxDelaySamples)
    {
        totalSize = std::max (4, std::max (0, maxDelaySamples) + 1);
        for (auto& buffer : buffers)
            buffer.assign ((size_t) totalSize, 0.0f);
        reset();
    }

    /** Silences the line at once: nothing is cleared, older samples are masked as they are read. */
    void reset() noexcept
    {
        position = 0;
        writtenSinceReset = 0;
        stale = true;
        writesSinceLoud = noLoudWrite;
    }

    /** Limited to 0 ... the maximum delay (at least 3, as in JUCE). */
    void setDelay (float newDelay) noexcept
    {
        delay = std::clamp (newDelay, 0.0f, (float) (totalSize - 1));
        whole = (int) std::floor (delay);
        fraction = delay - (float) whole;
    }

    float getDelay() const noexcept { return delay; }
    int getWholeDelay() const noexcept { return whole; }

    /** A channel's output for the coming write: the sample written `whole` writes ago blended
        towards the one before it (at a delay of 0, the oldest stored sample, as in JUCE). */
    float read (size_t channel) const noexcept { return readAt (channel, whole, fraction); }

    /** What read() would give at another delay (limited like setDelay), leaving the set delay alone. */
    float readAt (size_t channel, float otherDelay) const noexcept
    {
        const auto d = std::clamp (otherDelay, 0.0f, (float) (totalSize - 1));
        const auto w = (int) std::floor (d);
        return readAt (channel, w, d - (float) w);
    }

    /** Stores a channel's sample at the write position; advance() moves on after all channels. */
    void write (size_t channel, float sample) noexcept { buffers[channel][(size_t) position] = sample; }

    void advance() noexcept
    {
        position = position + 1 == totalSize ? 0 : position + 1;
        if (stale)
            noteWritten (1);
    }

    /** What read() gives for each of the next count writes, into dest: count must not exceed the
        whole delay (or 1), so that those writes do not reach the samples read. */
    void readChunk (size_t channel, float* dest, int count) const noexcept
    {
        // Chunk sample j blends stored[s + j + 1] (written `whole` ago) towards stored[s + j].
        const auto* buffer = buffers[channel].data();
        auto s = position - whole - 1;
        s = s < 0 ? s + totalSize : s;

        const float* older = buffer + s;
        std::array<float, maxChunk + 1> wrapped;
        if (s + count >= totalSize)
        {
            for (int j = 0; j <= count; ++j)
                wrapped[(size_t) j] = buffer[(s + j) % totalSize];
            older = wrapped.data();
        }

        const auto f = fraction;
        if (stale && (whole == 0 || whole >= writtenSinceReset))
        {
            // Chunk sample j comes after j more writes: the same masking as read().
            for (int j = 0; j < count; ++j)
            {
                const auto a = olderOf (whole) <= writtenSinceReset + j ? older[j + 1] : 0.0f;
                const auto b = whole + 1 <= writtenSinceReset + j ? older[j] : 0.0f;
                dest[j] = a + f * (b - a);
            }
            return;
        }
        for (int j = 0; j < count; ++j)
        {
            const auto a = older[j + 1];
            dest[j] = a + f * (older[j] - a);
        }
    }

    /** Stores count samples of a channel from the write position on; advance (count) afterwards. */
    void writeChunk (size_t channel, const float* source, int count) noexcept
    {
        auto* buffer = buffers[channel].data();
        const int first = std::min (count, totalSize - position);
        std::copy_n (source, first, buffer + position);
        if (first < count)
            std::copy_n (source + first, count - first, buffer);
    }

    /** Pointer to where the next count samples of a channel go when they do not wrap, else null. */
    float* contiguousWrite (size_t channel, int count) noexcept
    {
        return position + count <= totalSize ? buffers[channel].data() + position : nullptr;
    }

    void advance (int count) noexcept
    {
        position += count;
        position = position >= totalSize ? position - totalSize : position;
        if (stale)
            noteWritten (count);
    }

    /** Looks at the last count samples written to the first numChannels channels: afterwards
        getWritesSinceLoud() counts from the newest of them at or above level. */
    void trackLoudWrites (int numChannels, int count, float level) noexcept
    {
        count = std::min (count, totalSize);
        int newestLoud = count; // writes ago, 0 for the newest; count when none is loud
        for (int ch = 0; ch < std::min (numChannels, 2); ++ch)
        {
            const auto* buffer = buffers[(size_t) ch].data();
            for (int age = 0, i = position - 1; age < newestLoud; ++age, --i)
            {
                i = i < 0 ? totalSize - 1 : i;
                if (std::abs (buffer[i]) >= level)
                {
                    newestLoud = age;
                    break;
                }
            }
        }
        writesSinceLoud = newestLoud < count ? newestLoud : (int) std::min<long long> (noLoudWrite, (long long) writesSinceLoud + count);
    }

    /** Writes since the last one at or above the level trackLoudWrites() looks for (huge after reset):
        while it exceeds the delay, nothing that loud is left to be read. */
    int getWritesSinceLoud() const noexcept { return writesSinceLoud; }

    /** True while a write at or above that level lies within reachSamples of the write position,
        one sample more for the interpolation: a delay that reaches that far will still read it. */
    bool holdsLoudWithin (float reachSamples) const noexcept
    {
        return (float) writesSinceLoud <= std::ceil (reachSamples) + 1.0f;
    }

    /** The longest chunk readChunk() takes. */
    static constexpr int maxChunk = 64;

private:
    static constexpr int noLoudWrite = INT_MAX / 2;

    float readAt (size_t channel, int wholeDelay, float fractionalDelay) const noexcept
    {
        const auto* buffer = buffers[channel].data();
        auto first = position - wholeDelay;
        first = first < 0 ? first + totalSize : first;
        const auto second = first == 0 ? totalSize - 1 : first - 1;
        auto a = buffer[first], b = buffer[second];
        if (stale)
        {
            a = olderOf (wholeDelay) <= writtenSinceReset ? a : 0.0f;
            b = wholeDelay + 1 <= writtenSinceReset ? b : 0.0f;
        }
        return a + fractionalDelay * (b - a);
    }

    /** How many writes ago the first sample read() blends was written: at a delay below one
        sample it is the oldest slot. */
    int olderOf (int wholeDelay) const noexcept { return wholeDelay > 0 ? wholeDelay : totalSize; }

    void noteWritten (int count) noexcept
    {
        writtenSinceReset += count;
        stale = writtenSinceReset < totalSize;
    }

    std::array<std::vector<float>, 2> buffers;
    int position = 0;
    int writtenSinceReset = 0;
    bool stale = true; // written less than the whole line since the last reset
    int writesSinceLoud = noLoudWrite;
    int totalSize = 4;
    float delay = 0.0f, fraction = 0.0f;
    int whole = 0;
};
} // namespace quarrick
