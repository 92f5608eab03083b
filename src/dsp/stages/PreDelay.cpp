#include "PreDelay.h"

namespace quarrick
{
void PreDelay::prepare (double rate, int)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    maxDelaySamples = (int) std::ceil (lineSeconds * sampleRate) + 4;

    line.setMaximumDelay (maxDelaySamples);
    line.setDelay (0.0f);

    heads.reset (sampleRate, rampSeconds, maxBend);
    heads.setCurrentAndTargetValue (toSamples (targetMs));
    reset();
}

void PreDelay::reset() noexcept
{
    line.reset();
}

float PreDelay::toSamples (float ms) const noexcept
{
    const auto rate = (float) sampleRate;
    const float d = juce::jlimit (0.0f, maxDelayMs, ms) * 0.001f * rate;
    return d < 0.0f ? 0.0f : std::min ({ d, (float) lineSeconds * rate, (float) maxDelaySamples });
}

void PreDelay::setDelayMs (float ms) noexcept
{
    targetMs = ms;
    heads.setTargetValue (toSamples (ms));
}

void PreDelay::snapDelayMs (float ms) noexcept
{
    targetMs = ms;
    heads.setCurrentAndTargetValue (toSamples (ms));
}

void PreDelay::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    numChannels = std::min ({ numChannels, 2, buffer.getNumChannels() });
    if (numChannels <= 0 || maxDelaySamples <= 0)
        return;

    auto* const* channels = buffer.getArrayOfWritePointers();

    // The line is read before the sample is written, so below one sample it would reach the oldest
    // stored sample; read one sample back instead and crossfade with the input by the fraction.
    auto delayedAt = [this] (size_t ch, float x, float e) { return x + (line.readAt (ch, std::max (1.0f, e)) - x) * std::min (1.0f, e); };

    int i = 0;
    if (! heads.isMoving())
    {
        const float e = heads.getDelay();
        const float h = std::min (1.0f, e);
        line.setDelay (std::max (1.0f, e));

        // At rest, whole chunks no longer than the delay: every sample they read was written before.
        // With no delay at all the output is the input, and the line only records it.
        const int chunk = h == 0.0f ? LinearDelayLine::maxChunk : std::min (LinearDelayLine::maxChunk, line.getWholeDelay());
        if (chunk > 1)
        {
            std::array<float, LinearDelayLine::maxChunk> delayed;
            for (; i < numSamples; i += chunk)
            {
                const int n = std::min (chunk, numSamples - i);
                for (int ch = 0; ch < numChannels; ++ch)
                {
                    auto* x = channels[ch] + i;
                    if (h == 0.0f)
                    {
                        line.writeChunk ((size_t) ch, x, n);
                        continue;
                    }
                    line.readChunk ((size_t) ch, delayed.data(), n);
                    // The store rides in the mix's loop: no copy call of its own (two per chunk
                    // and channel, which short blocks pay in full).
                    if (auto* stored = line.contiguousWrite ((size_t) ch, n))
                        for (int j = 0; j < n; ++j)
                        {
                            stored[j] = x[j];
                            x[j] = x[j] + (delayed[(size_t) j] - x[j]) * h;
                        }
                    else
                    {
                        line.writeChunk ((size_t) ch, x, n);
                        for (int j = 0; j < n; ++j)
                            x[j] = x[j] + (delayed[(size_t) j] - x[j]) * h;
                    }
                }
                line.advance (n);
            }
            line.trackLoudWrites (numChannels, numSamples, audibleLevel);
            return;
        }
    }

    for (; i < numSamples; ++i)
    {
        heads.next();
        const bool fading = heads.isFading();
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* data = channels[ch];
            const float x = data[i];
            const auto c = (size_t) ch;
            const float y = fading ? heads.mix ([&] (float e) { return delayedAt (c, x, e); }) : delayedAt (c, x, heads.getDelay());
            line.write (c, x);
            data[i] = y;
        }
        line.advance();
    }
    line.trackLoudWrites (numChannels, numSamples, audibleLevel);
}

bool PreDelay::holdsAudible() const noexcept
{
    return line.holdsLoudWithin (std::max (1.0f, heads.getReach()));
}
} // namespace quarrick
