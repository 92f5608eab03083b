#pragma once

#include <algorithm>
#include <cmath>

namespace quarrick
{
/** How a set of delay lines moves to new lengths: all of them glide linearly over the ramp when no
    line bends by more than maxBend, else every line crossfades from a head at its old delay to one
    at its new delay over the same time. A new target during a crossfade waits for it to end. Each
    move ends on the targets exactly. The delays themselves belong to the caller. */
template <int numLines>
class LineMoves
{
public:
    void reset (double sampleRate, double rampSeconds, float maxBendPerSample) noexcept
    {
        rampSteps = std::max (1, (int) std::floor (rampSeconds * sampleRate));
        maxBend = maxBendPerSample;
        stop();
    }

    /** Ends any move where it is (the caller sets its delays). */
    void stop() noexcept
    {
        mode = Mode::resting;
        countdown = 0;
        pending = false;
    }

    /** The targets changed: start a move from the current delays, or queue it behind a crossfade. */
    void retarget (const float* current, const float* target) noexcept
    {
        if (mode == Mode::fading)
        {
            pending = true;
            return;
        }
        float furthest = 0.0f;
        for (int i = 0; i < numLines; ++i)
            furthest = std::max (furthest, std::abs (target[i] - current[i]));
        if (furthest == 0.0f)
        {
            mode = Mode::resting;
            return;
        }
        countdown = rampSteps;
        mode = furthest <= maxBend * (float) rampSteps ? Mode::gliding : Mode::fading;
        for (int i = 0; i < numLines; ++i)
        {
            start[i] = current[i];
            step[i] = mode == Mode::gliding ? (target[i] - current[i]) / (float) rampSteps : 0.0f;
            incoming[i] = target[i];
        }
    }

    bool isMoving() const noexcept { return mode != Mode::resting; }
    bool isGliding() const noexcept { return mode == Mode::gliding; }
    bool isFading() const noexcept { return mode == Mode::fading; }
    /** A glide's delays at sample k from now (k = 1 for the next sample): start + step x
        (getGlideDone() + k), from the start rather than step on step, so no rounding piles up. */
    const float* getGlideStart() const noexcept { return start; }
    const float* getSteps() const noexcept { return step; }
    int getGlideDone() const noexcept { return rampSteps - countdown; }
    /** Where the new heads of a crossfade read (the old ones hold the current delays). */
    const float* getIncoming() const noexcept { return incoming; }

    /** How many of wanted samples the move can run before it ends. */
    int limit (int wanted) const noexcept { return isMoving() ? std::min (wanted, countdown) : wanted; }

    /** Weight of the new heads at each of the next count samples (count within limit()). */
    void fillFade (float* weights, int count) const noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            const float x = (float) (rampSteps - countdown + k + 1) / (float) rampSteps;
            weights[k] = x * x * (3.0f - 2.0f * x);
        }
    }

    /** After count samples have run: at the end of a move the delays become the targets it set
        out for exactly, and a queued change starts. */
    void advance (int count, float* current, const float* target) noexcept
    {
        if (! isMoving())
            return;
        countdown -= count;
        if (countdown > 0)
            return;
        const bool waiting = pending;
        std::copy (incoming, incoming + numLines, current);
        stop();
        if (waiting)
            retarget (current, target);
    }

private:
    enum class Mode
    {
        resting,
        gliding,
        fading
    };

    Mode mode = Mode::resting;
    alignas (32) float start[numLines] {};
    alignas (32) float step[numLines] {};
    alignas (32) float incoming[numLines] {};
    float maxBend = 0.0f;
    int countdown = 0, rampSteps = 1;
    bool pending = false;
};
} // namespace quarrick
