/*
 * Delays a block in place by a smoothed time in milliseconds and tracks how long ago a loud sample
 * entered the line. process advances the smoother once per sample, reads the line, stores the
 * undelayed input and updates the counter. holdsAudible compares that counter with the longest
 * delay in play to tell whether something audible can still come out.
 */
#include "PreDelay.h"

namespace quarrick::reference
{
void PreDelay::prepare (double rate, int maxBlockSize)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    maxDelaySamples = (int) std::ceil (lineSeconds * sampleRate) + 4;

    line.setMaximumDelayInSamples (maxDelaySamples);
    line.prepare ({ sampleRate, (juce::uint32) std::max (1, maxBlockSize), 2 });
    line.setDelay (0.0f);

    // The smoother runs in milliseconds, so the speed limit is converted to milliseconds per
    // sample; one sample at 48 kHz is about 0.0208 ms.
    delayMsSmoothed.reset (sampleRate, rampSeconds, (float) (maxSpeedChange * 1000.0 / sampleRate));
    reset();
}

void PreDelay::reset() noexcept
{
    line.reset();
    // A count far beyond any delay, so that holdsAudible reports an empty line as quiet.
    writesSinceLoud = 1LL << 40;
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

    for (int i = 0; i < numSamples; ++i)
    {
        const float d = delayMsSmoothed.getNextValue() * 0.001f * rate;
        const float e = d < 0.0f ? 0.0f : std::min (lineLimit, d);
        // Crossfade share of the delayed sample: a delay of 0.25 samples mixes 0.75 of the input
        // with 0.25 of the previous one, and from one sample up only the line is heard.
        const float h = std::min (1.0f, e);

        // The line is read before the sample is written, so below one sample it would reach the
        // oldest stored sample; read one sample back instead and let the crossfade make up the fraction.
        line.setDelay (std::max (1.0f, e));

        bool loud = false;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* data = channels[ch];
            const float x = data[i];
            const float delayed = line.popSample (ch);
            line.pushSample (ch, x);
            loud = loud || std::abs (x) >= trackedLevel;
            data[i] = x + (delayed - x) * h;
        }
        writesSinceLoud = loud ? 0 : writesSinceLoud + 1;
    }
}

bool PreDelay::holdsAudible (float level) const noexcept
{
    jassert (level == trackedLevel);
    juce::ignoreUnused (level);
    // Takes the larger of the current and target delay, since a lengthening delay can still reach
    // older samples. A reach of 479.5 samples counts as audible up to 481 writes after the last
    // loud one.
    const auto reachMs = std::max (delayMsSmoothed.getCurrentValue(), delayMsSmoothed.getTargetValue());
    const auto reach = std::max (line.getDelay(), reachMs * 0.001f * (float) sampleRate);
    return (float) writesSinceLoud <= std::ceil (reach) + 1.0f;
}
} // namespace quarrick::reference
