#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <juce_core/juce_core.h>

namespace quarrick
{
/** Where a delay line is read, in samples, sample by sample. A small change of delay glides
    linearly over the ramp (the echo bends in pitch by at most maxBend); a larger one is a crossfade
    over the same time from what is heard to a head at the new delay, so every head reads real
    audio at the right speed: no read position ever runs backwards or stands still. A change during
    a crossfade fades out the mix as heard at that moment (its heads held, their weights frozen);
    when every head is in use it waits for the crossfade under way to end. */
class ReadHeads
{
public:
    static constexpr int maxHeads = 4;

    /** Ramp length for both glides and crossfades; maxBend is the largest speed change of a glide. */
    void reset (double sampleRate, double rampSeconds, float maxBendPerSample) noexcept
    {
        rampSteps = std::max (0, (int) std::floor (rampSeconds * sampleRate));
        maxBend = maxBendPerSample;
        setCurrentAndTargetValue (target);
    }

    void setCurrentAndTargetValue (float delay) noexcept
    {
        target = delay;
        rest (delay);
    }

    void setTargetValue (float delay) noexcept
    {
        if (juce::approximatelyEqual (delay, target))
            return;
        target = delay;
        if (mode == Mode::resting && juce::approximatelyEqual (delay, delays[0]))
            return;
        if (mode != Mode::fading || numHeads < maxHeads)
            startMove();
        else
            pending = true;
    }

    /** Advances one sample. */
    void next() noexcept
    {
        if (mode == Mode::gliding)
        {
            --countdown;
            delays[0] = countdown > 0 ? start + step * (float) (rampSteps - countdown) : target;
            if (countdown <= 0)
                mode = Mode::resting;
        }
        else if (mode == Mode::fading)
        {
            --countdown;
            const float x = (float) (rampSteps - countdown) / (float) rampSteps;
            fade = x * x * (3.0f - 2.0f * x);
            if (countdown <= 0)
            {
                const bool waiting = pending;
                rest (delays[(size_t) numHeads - 1]);
                if (waiting && ! juce::approximatelyEqual (target, delays[0]))
                    startMove();
            }
        }
    }

    /** Anything still to move: a glide, a crossfade or a change waiting for one. */
    bool isMoving() const noexcept { return mode != Mode::resting; }
    bool isFading() const noexcept { return mode == Mode::fading; }

    /** The head heard alone when not fading (while fading, the oldest one). */
    float getDelay() const noexcept { return delays[0]; }

    /** While fading: the heads (the last one fading in) and the weight each is heard at now, the
        weights summing to 1. */
    int getNumHeads() const noexcept { return numHeads; }
    float getHeadDelay (int head) const noexcept { return delays[(size_t) head]; }
    float getHeadWeight (int head) const noexcept
    {
        return head == numHeads - 1 ? fade : (1.0f - fade) * frozen[(size_t) head];
    }

    /** What is heard: every head read by readAt (delay) and weighted, in head order. */
    template <typename ReadAt>
    float mix (ReadAt&& readAt) const noexcept
    {
        float sum = 0.0f;
        for (int head = 0; head < numHeads; ++head)
            sum += getHeadWeight (head) * readAt (delays[(size_t) head]);
        return sum;
    }

    float getTargetValue() const noexcept { return target; }
    /** The longest delay read now or later by the moves under way. */
    float getReach() const noexcept
    {
        float reach = target;
        for (int head = 0; head < numHeads; ++head)
            reach = std::max (reach, delays[(size_t) head]);
        return reach;
    }

private:
    enum class Mode
    {
        resting,
        gliding,
        fading
    };

    void rest (float delay) noexcept
    {
        delays[0] = delay;
        numHeads = 1;
        fade = 0.0f;
        mode = Mode::resting;
        pending = false;
    }

    void startMove() noexcept
    {
        pending = false;
        if (rampSteps <= 0)
        {
            rest (target);
            return;
        }
        countdown = rampSteps;
        if (mode != Mode::fading && std::abs (target - delays[0]) <= maxBend * (float) rampSteps)
        {
            mode = Mode::gliding;
            start = delays[0];
            step = (target - delays[0]) / (float) rampSteps;
            return;
        }

        // What is heard now becomes the group that fades out, as it is.
        if (mode == Mode::fading)
        {
            for (int head = 0; head < numHeads - 1; ++head)
                frozen[(size_t) head] *= 1.0f - fade;
            frozen[(size_t) numHeads - 1] = fade;
        }
        else
        {
            frozen[0] = 1.0f;
        }
        delays[(size_t) numHeads++] = target;
        fade = 0.0f;
        mode = Mode::fading;
    }

    Mode mode = Mode::resting;
    std::array<float, maxHeads> delays {}, frozen {};
    int numHeads = 1;
    float target = 0.0f, fade = 0.0f;
    float start = 0.0f, step = 0.0f, maxBend = 0.0f;
    int countdown = 0, rampSteps = 0;
    bool pending = false;
};
} // namespace quarrick
