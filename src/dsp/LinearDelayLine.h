#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace quarrick
{
/** A two-channel, linearly interpolating delay line that reads and writes exactly like
    juce::dsp::DelayLine<float, Linear> (same positions, same sums) without its per-sample divisions. */
class LinearDelayLine
{
public:
    void setMaximumDelay (int maxDelaySamples)
    {
        totalSize = std::max (4, std::max (0, maxDelaySamples) + 1);
        for (auto& buffer : buffers)
            buffer.assign ((size_t) totalSize, 0.0f);
        position.fill (0);
    }

    void reset() noexcept
    {
        for (auto& buffer : buffers)
            std::fill (buffer.begin(), buffer.end(), 0.0f);
        position.fill (0);
    }

    /** Limited to 0 ... the maximum delay (at least 3, as in JUCE). */
    void setDelay (float newDelay) noexcept
    {
        delay = std::clamp (newDelay, 0.0f, (float) (totalSize - 1));
        whole = (int) std::floor (delay);
        fraction = delay - (float) whole;
    }

    float getDelay() const noexcept { return delay; }

    /** Reads a channel at the current delay; call before writing that channel's sample. */
    float read (size_t channel) const noexcept
    {
        // Positions run backwards: the sample written d samples ago sits d slots above the position.
        const auto* buffer = buffers[channel].data();
        auto first = position[channel] + whole;
        first = first >= totalSize ? first - totalSize : first;
        const auto second = first + 1 >= totalSize ? 0 : first + 1;
        const auto a = buffer[first];
        return a + fraction * (buffer[second] - a);
    }

    /** What read() will give after `ahead` more writes to the channel, provided those writes do
        not reach the slots it reads (ahead < the whole part of the delay). */
    float readAhead (size_t channel, int ahead) const noexcept
    {
        const auto* buffer = buffers[channel].data();
        auto pos = position[channel] - ahead;
        pos = pos < 0 ? pos + totalSize : pos;
        auto first = pos + whole;
        first = first >= totalSize ? first - totalSize : first;
        const auto second = first + 1 >= totalSize ? 0 : first + 1;
        const auto a = buffer[first];
        return a + fraction * (buffer[second] - a);
    }

    int getWholeDelay() const noexcept { return whole; }

    /** Writes a channel's sample and steps that channel on. */
    void write (size_t channel, float sample) noexcept
    {
        auto& pos = position[channel];
        buffers[channel][(size_t) pos] = sample;
        pos = pos == 0 ? totalSize - 1 : pos - 1;
    }

private:
    std::array<std::vector<float>, 2> buffers;
    std::array<int, 2> position {};
    int totalSize = 4;
    float delay = 0.0f, fraction = 0.0f;
    int whole = 0;
};
} // namespace quarrick
