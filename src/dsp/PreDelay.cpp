#include "PreDelay.h"

namespace quarrick
{
void PreDelay::prepare (double rate, int)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    maxDelaySamples = (int) std::ceil (lineSeconds * sampleRate) + 4;

    line.setMaximumDelay (maxDelaySamples);
    line.setDelay (0.0f);

    delayMsSmoothed.reset (sampleRate, rampSeconds, (float) (maxSpeedChange * 1000.0 / sampleRate));
    reset();
}

void PreDelay::reset() noexcept
{
    line.reset();
}

void PreDelay::setDelayMs (float ms) noexcept
{
    delayMsSmoothed.setTargetValue (juce::jlimit (0.0f, maxDelayMs, ms));
}

void PreDelay::snapDelayMs (float ms) noexcept
{
    delayMsSmoothed.setCurrentAndTargetValue (juce::jlimit (0.0f, maxDelayMs, ms));
}

void PreDelay::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    numChannels = std::min ({ numChannels, 2, buffer.getNumChannels() });
    if (numChannels <= 0 || maxDelaySamples <= 0)
        return;

    const auto rate = (float) sampleRate;
    const auto lineLimit = std::min ((float) lineSeconds * rate, (float) maxDelaySamples);
    auto* const* channels = buffer.getArrayOfWritePointers();

    float h = 0.0f;
    auto setDelayFor = [&] (float ms) {
        const float d = ms * 0.001f * rate;
        const float e = d < 0.0f ? 0.0f : std::min (lineLimit, d);
        h = std::min (1.0f, e);

        // The line is read before the sample is written, so below one sample it would reach the
        // oldest stored sample; read one sample back instead and let the crossfade make up the fraction.
        line.setDelay (std::max (1.0f, e));
    };

    int i = 0;
    if (! delayMsSmoothed.isSmoothing())
    {
        setDelayFor (delayMsSmoothed.getTargetValue());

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
                    if (h != 0.0f)
                        line.readChunk ((size_t) ch, delayed.data(), n);
                    line.writeChunk ((size_t) ch, x, n);
                    if (h != 0.0f)
                        for (int j = 0; j < n; ++j)
                            x[j] = x[j] + (delayed[(size_t) j] - x[j]) * h;
                }
                line.advance (n);
            }
            line.trackLoudWrites (numChannels, numSamples, audibleLevel);
            return;
        }
    }

    const bool ramping = delayMsSmoothed.isSmoothing();
    for (; i < numSamples; ++i)
    {
        if (ramping)
            setDelayFor (delayMsSmoothed.getNextValue());

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* data = channels[ch];
            const float x = data[i];
            const float delayed = line.read ((size_t) ch);
            line.write ((size_t) ch, x);
            data[i] = x + (delayed - x) * h;
        }
        line.advance();
    }
    line.trackLoudWrites (numChannels, numSamples, audibleLevel);
}

bool PreDelay::holdsAudible() const noexcept
{
    const auto reachMs = std::max (delayMsSmoothed.getCurrentValue(), delayMsSmoothed.getTargetValue());
    return line.holdsLoudWithin (std::max (line.getDelay(), reachMs * 0.001f * (float) sampleRate));
}
} // namespace quarrick
