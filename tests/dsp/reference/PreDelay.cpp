/*
 * Delays one or two channels in place by a time that can change while audio runs. A setting in
 * milliseconds becomes a distance in samples for the read heads, which step once per sample and
 * tell the loop where to read the line before the undelayed input is written to it. Until prepare
 * has sized the line, process returns and leaves the buffer as it is.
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

    heads.reset (sampleRate, rampSeconds, maxBend);
    // reset() leaves the heads alone, so they restart here at the last requested time, converted
    // at the new rate.
    heads.setCurrentAndTargetValue (toSamples (targetMs));
    reset();
}

void PreDelay::reset() noexcept
{
    line.reset();
    writesSinceLoud = 1LL << 40;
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

    for (int i = 0; i < numSamples; ++i)
    {
        heads.next();
        bool loud = false;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* data = channels[ch];
            const float x = data[i];

            // The line is read before the sample is written, so below one sample it would reach
            // the oldest stored sample; read one sample back instead and crossfade by the fraction.
            auto delayedAt = [&] (float e) { return x + (line.popSample (ch, std::max (1.0f, e), false) - x) * std::min (1.0f, e); };
            const float y = heads.isFading() ? heads.mix (delayedAt) : delayedAt (heads.getDelay());
            // The reads above leave the read pointer still; this discarded read moves it once, in
            // step with the push.
            line.popSample (ch);
            line.pushSample (ch, x);
            loud = loud || std::abs (x) >= trackedLevel;
            data[i] = y;
        }
        writesSinceLoud = loud ? 0 : writesSinceLoud + 1;
    }
}

bool PreDelay::holdsAudible (float level) const noexcept
{
    jassert (level == trackedLevel);
    juce::ignoreUnused (level);
    // process reads at least one sample back, so the reach is at least 1. With a reach of 100.5
    // the answer stays true up to a count of 102.
    const auto reach = std::max (1.0f, heads.getReach());
    return (float) writesSinceLoud <= std::ceil (reach) + 1.0f;
}
} // namespace quarrick::reference
