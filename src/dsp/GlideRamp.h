#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <juce_audio_basics/juce_audio_basics.h>

namespace quarrick
{
/** A linear ramp like juce::SmoothedValue's, whose length grows with the distance so that the value
    never moves by more than maxStep per sample (up to a longest ramp, where it may move faster).
    For delay times: a change then bends the pitch by at most maxStep instead of sweeping it into
    a zip. */
class GlideRamp
{
public:
    /** Shortest ramp minSeconds, the slope limit in units per sample, longest ramp maxSeconds (0: none). */
    void reset (double sampleRate, double minSeconds, float maxStepPerSample, double maxSeconds = 0.0) noexcept
    {
        minSteps = (int) std::floor (minSeconds * sampleRate);
        maxSteps = maxSeconds > 0.0 ? std::max (minSteps, (int) std::floor (maxSeconds * sampleRate)) : INT_MAX;
        maxStep = maxStepPerSample;
        setCurrentAndTargetValue (target);
    }

    void setCurrentAndTargetValue (float value) noexcept
    {
        current = target = value;
        countdown = 0;
    }

    void setTargetValue (float value) noexcept
    {
        if (juce::approximatelyEqual (value, target))
            return;
        if (minSteps <= 0)
        {
            setCurrentAndTargetValue (value);
            return;
        }
        target = value;
        const auto needed = std::ceil ((double) std::abs (target - current) / (double) maxStep);
        countdown = total = (int) std::clamp (needed, (double) minSteps, (double) maxSteps);
        start = current;
        step = (target - current) / (float) countdown;
    }

    float getNextValue() noexcept
    {
        if (countdown <= 0)
            return target;
        --countdown;
        // From the start, not step on step: a long ramp would drift by the rounding of every sum.
        current = countdown > 0 ? start + step * (float) (total - countdown) : target;
        return current;
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getTargetValue() const noexcept { return target; }
    float getCurrentValue() const noexcept { return current; }

private:
    float current = 0.0f, target = 0.0f, start = 0.0f, step = 0.0f, maxStep = 1.0f;
    int countdown = 0, total = 0, minSteps = 0, maxSteps = INT_MAX;
};
} // namespace quarrick
