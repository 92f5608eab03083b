/*
 * Runs an eight-line feedback delay network and adds its stereo output to the input in place. The
 * mono sum of the input goes through short all-pass diffusers into the lines; their modulated taps
 * feed the outputs and also return through decay gains, a Hadamard mix, filters and a saturator.
 * prepare sizes the buffers and has to come first, since setSizeAndDamping and process do nothing
 * without it. setSizeAndDamping then supplies delays, gains and filter corners. heardSinceReset
 * links the methods: while it is false new settings apply at once, and process sets it at the
 * first non-zero sample, after which they ramp.
 */
#include "FdnReverb.h"

#include <algorithm>
#include <cmath>

namespace quarrick::reference
{
namespace
{
    // Delays before scaling by size: the scale runs from 0.42 to 1.8, so the first line spans
    // 12.474 to 53.46 ms.
    constexpr std::array<float, FdnReverb::numLines> baseDelayMs { 29.7f, 37.3f, 41.1f, 47.9f, 53.3f, 59.9f, 67.1f, 73.7f };

    // 1.8 x the base delay: the longest line that size 1 asks for.
    constexpr std::array<double, FdnReverb::numLines> lineBufferSeconds {
        0.05345999996, 0.06713999685, 0.07397999529, 0.08622000046,
        0.09593999609, 0.1078199999, 0.1207799941, 0.1326599910
    };

    constexpr std::array<double, FdnReverb::numDiffusers> diffuserSeconds {
        0.004300000191, 0.002900000095, 0.006099999905, 0.003700000048
    };

    constexpr double minimumRateHz = 8000.0;
    constexpr double fallbackRateHz = 44100.0;
    constexpr double lfoRadiansPerSecond = 4.39822971502571; // 2 pi x 0.7 Hz
    constexpr double modulationDepthSeconds = 0.00035;
    // A size change arrives in 25 ms: a glide when no line bends by more than 6 %, else a crossfade.
    constexpr double delayGlideSeconds = 0.025;
    constexpr float maxDelayBend = 0.06f;
    constexpr double gainRampSeconds = 0.025;

    constexpr float minDelaySamples = 4.0f;
    constexpr int guardSamples = 4;
    constexpr int minBufferSamples = 8;
    constexpr float maxFeedbackGain = 0.985f;
    constexpr float lowFilterHz = 160.0f;
    constexpr float lowCutAmount = 0.28f;
    constexpr float saturatorDrive = 0.9f;
    // Drive times make-up is just under 1, so quiet signals pass almost unchanged while loud ones
    // can't exceed 1.111111.
    constexpr float saturatorMakeup = 1.111111f;
    constexpr float outputGain = 0.45f;
    constexpr float hadamardScale = 0.35355338f; // 1 / sqrt (8)
    constexpr float twoPi = 6.2831855f;
    constexpr float quarterPi = 0.78539816f;

    int bufferLength (double rate, double seconds) noexcept
    {
        // The guard leaves room for the longest delay: at 48 kHz the first line needs 2566.08
        // samples, rounded up to 2567 plus 4, so 2571. Reads are clamped to length minus guard,
        // 2567, which still holds the full delay.
        return std::max (minBufferSamples, (int) std::ceil (rate * seconds) + guardSamples);
    }
} // namespace

void FdnReverb::prepare (double rate)
{
    // Rates of 8000 Hz or less, zero and NaN included, fall back to 44100 Hz, so later divisions
    // by the rate are sound.
    sampleRate = rate > minimumRateHz ? rate : fallbackRateHz;

    for (int i = 0; i < numLines; ++i)
    {
        lineLength[(size_t) i] = bufferLength (sampleRate, lineBufferSeconds[(size_t) i]);
        lines[(size_t) i].assign ((size_t) lineLength[(size_t) i], 0.0f);
        writePos[(size_t) i] = 0;
    }

    for (int d = 0; d < numDiffusers; ++d)
    {
        diffuserLength[(size_t) d] = bufferLength (sampleRate, diffuserSeconds[(size_t) d]);
        diffusers[(size_t) d].assign ((size_t) diffuserLength[(size_t) d], 0.0f);
        diffuserPos[(size_t) d] = 0;
    }

    lfoIncrement = (float) (lfoRadiansPerSecond / sampleRate);
    // At 48 kHz this is 16.8 samples to either side of the nominal delay.
    modulationDepth = (float) (sampleRate * modulationDepthSeconds);
    lineMoves.reset (sampleRate, delayGlideSeconds, maxDelayBend);
    for (auto& g : gainSmoothed)
        g.reset (sampleRate, gainRampSeconds);
    dampingPoleSmoothed.reset (sampleRate, gainRampSeconds);

    prepared = true;
    // Delay targets are held in samples and aren't recomputed here, so after a change of rate
    // setSizeAndDamping has to be called again.
    reset();
}

// Clears the sound but keeps the settings: unfinished ramps and moves jump to their targets.
void FdnReverb::reset() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);

    for (auto& diffuser : diffusers)
        std::fill (diffuser.begin(), diffuser.end(), 0.0f);

    writePos.fill (0);
    diffuserPos.fill (0);

    for (auto& f : dampingFilter)
        f.reset();

    for (auto& f : lowFilter)
        f.reset();

    lfoPhase = 0.0f;

    // A silent network has nothing to ramp or glide through.
    heardSinceReset = false;
    lineMoves.stop();
    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        // A target of zero means no size has been set yet, so there is nothing to jump to.
        if (targetDelay[i] > 0.0f)
            currentDelay[i] = targetDelay[i];
        gainSmoothed[i].setCurrentAndTargetValue (gainSmoothed[i].getTargetValue());
        feedbackGain[i] = gainSmoothed[i].getTargetValue();
    }
    dampingPoleSmoothed.setCurrentAndTargetValue (dampingPoleSmoothed.getTargetValue());
    for (auto& f : dampingFilter)
    {
        f.pole = dampingPoleSmoothed.getTargetValue();
        f.gain = 1.0f - f.pole;
    }
}

// Returns copies with the pole that the ramp is heading for, so the result reflects the latest
// damping setting even while process is still between two values.
std::array<OnePole, FdnReverb::numLines> FdnReverb::getDampingFilters() const noexcept
{
    auto filters = dampingFilter;
    for (auto& f : filters)
    {
        f.pole = dampingPoleSmoothed.getTargetValue();
        f.gain = 1.0f - f.pole;
    }
    return filters;
}

void FdnReverb::setSizeAndDamping (float size, float damping) noexcept
{
    if (! prepared)
        return;

    const auto s = std::clamp (size, 0.0f, 1.0f);
    const auto d = std::clamp (damping, 0.0f, 1.0f);

    // Size 0 gives 0.55 s, 0.5 gives 2.6625 s and 1 gives 9 s. The corner below falls from 11000
    // Hz to 1600 Hz as damping rises.
    const auto t60Seconds = std::max (0.05f, 0.55f + 8.45f * s * s);
    const auto scale = 0.42f + 1.38f * s;
    const auto dampingHz = std::max (10.0f, 11000.0f - 9400.0f * d);

    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        auto target = (float) (baseDelayMs[i] * 0.001 * scale * sampleRate);
        target = target < minDelaySamples ? minDelaySamples : std::min ((float) (lineLength[i] - guardSamples), target);

        targetDelay[i] = target;
        if (currentDelay[i] <= 0.0f || ! heardSinceReset)
            currentDelay[i] = target;

        // A line of this delay loses 60 dB over t60Seconds, so longer lines get lower gains and
        // all decay together. At size 1 the first line gets 10^(-3 x 0.05346 / 9), about 0.96. The
        // clamp below keeps the gain under 1, as the loop must lose energy on each trip.
        const auto gain = std::pow (10.0, -3.0 * target / (t60Seconds * sampleRate));
        targetGain[i] = std::clamp ((float) gain, 0.0f, maxFeedbackGain);

        // The corner doesn't depend on the line, so one smoother serves all the damping filters.
        OnePole corner;
        corner.setLowpassCorner (dampingHz, sampleRate);
        lowFilter[i].setLowpassCorner (lowFilterHz, sampleRate);

        // A network silent since its reset takes new settings at once; one that sounds ramps.
        if (heardSinceReset)
        {
            gainSmoothed[i].setTargetValue (targetGain[i]);
            dampingPoleSmoothed.setTargetValue (corner.pole);
        }
        else
        {
            gainSmoothed[i].setCurrentAndTargetValue (targetGain[i]);
            dampingPoleSmoothed.setCurrentAndTargetValue (corner.pole);
            feedbackGain[i] = targetGain[i];
            dampingFilter[i].pole = corner.pole;
            dampingFilter[i].gain = corner.gain;
        }
    }
    if (heardSinceReset)
        lineMoves.retarget (currentDelay.data(), targetDelay.data());
    else
        lineMoves.stop();
}

void FdnReverb::process (float* left, float* right, int numSamples) noexcept
{
    if (! prepared || left == nullptr || right == nullptr || numSamples <= 0)
        return;

    // Nothing runs until the first sound after a reset, the modulation included.
    if (! heardSinceReset)
    {
        int first = 0;
        // Leading silence is left as it is in the buffers, and the LFO starts from phase 0 at the
        // first sound wherever that falls in a block.
        while (first < numSamples && left[first] == 0.0f && right[first] == 0.0f)
            ++first;
        if (first == numSamples)
            return;
        left += first;
        right += first;
        numSamples -= first;
        heardSinceReset = true;
    }

    std::array<float, numLines> tap {};
    std::array<float, numLines> f {};

    for (int n = 0; n < numSamples; ++n)
    {
        const auto inL = left[n];
        const auto inR = right[n];
        auto m = 0.5f * (inL + inR);

        for (size_t i = 0; i < (size_t) numLines; ++i)
            feedbackGain[i] = gainSmoothed[i].getNextValue();
        const auto pole = dampingPoleSmoothed.getNextValue();
        for (auto& filter : dampingFilter)
        {
            filter.pole = pole;
            filter.gain = 1.0f - pole;
        }

        for (size_t d = 0; d < (size_t) numDiffusers; ++d)
        {
            const int length = diffuserLength[d];
            if (length <= 0)
                continue;

            auto& buffer = diffusers[d];
            auto& pos = diffuserPos[d];
            // The slot is read before it is overwritten, so the delay is the full buffer length:
            // 211 samples for the first diffuser at 48 kHz. Feeding y back with the opposite sign
            // makes each stage an all-pass, which smears the sound in time without colouring its
            // spectrum.
            const auto v = buffer[(size_t) pos];
            const auto y = v - diffusion * m;
            buffer[(size_t) pos] = m + diffusion * y;
            if (++pos >= length)
                pos = 0;
            m = y;
        }

        // While crossfading, a line's tap is the mix of its old head and its new one.
        float fade = 0.0f;
        if (lineMoves.isFading())
            lineMoves.fillFade (&fade, 1);
        for (size_t i = 0; i < (size_t) numLines; ++i)
        {
            if (lineMoves.isGliding())
                currentDelay[i] += lineMoves.getSteps()[i];

            const int length = lineLength[i];
            if (length <= minBufferSamples)
            {
                tap[i] = 0.0f;
                continue;
            }

            // Offsets of an eighth of a turn spread the lines evenly over the LFO cycle, so their
            // delays don't all rise and fall together.
            const auto modulation = modulationDepth * std::sin ((float) i * quarterPi + lfoPhase);
            auto readAt = [&] (float at) {
                auto delay = at + modulation;
                delay = delay < minDelaySamples ? minDelaySamples : std::min ((float) (length - guardSamples), delay);
                // With writePos 10, a delay of 100.25 and a length of 2571, r is -90.25 and wraps
                // to 2480.75: a quarter of sample 2480 plus three quarters of 2481.
                auto r = (float) writePos[i] - delay;
                while (r < 0.0f)
                    r += (float) length;

                auto k = (int) r;
                // A tiny negative r plus 2571 rounds to exactly 2571 in float, which would index
                // past the end; this brings it back to 0.
                if (k >= length) // r rounded up to the length itself
                {
                    k -= length;
                    r -= (float) length;
                }

                const auto& line = lines[i];
                const auto a = line[(size_t) k];
                const auto b = line[(size_t) (k + 1 < length ? k + 1 : 0)];
                return a + (b - a) * (r - (float) k);
            };
            tap[i] = readAt (currentDelay[i]);
            if (lineMoves.isFading())
                tap[i] += (readAt (lineMoves.getIncoming()[i]) - tap[i]) * fade;
        }
        // Follows the loop over the lines so that all taps of one sample share the same step and
        // fade.
        lineMoves.advance (1, currentDelay.data(), targetDelay.data());

        // The two sign patterns are orthogonal, which keeps left and right distinct although the
        // network is fed in mono. Both use the taps before gain and filtering.
        const auto outL = hadamardScale * (tap[0] - tap[1] + tap[2] - tap[3] + tap[4] - tap[5] + tap[6] - tap[7]);
        const auto outR = hadamardScale * (tap[0] + tap[1] - tap[2] - tap[3] + tap[4] + tap[5] - tap[6] - tap[7]);

        for (size_t i = 0; i < (size_t) numLines; ++i)
            f[i] = tap[i] * feedbackGain[i];

        // A fast Hadamard transform in three passes, with h at 1, 2 and 4, sends each line into
        // all the others. It needs a power of two for numLines. The scaling after it preserves
        // energy: a lone 1 becomes eight values of about 0.354, whose squares sum to 1.
        for (size_t h = 1; h < (size_t) numLines; h *= 2)
            for (size_t start = 0; start < (size_t) numLines; start += 2 * h)
                for (size_t j = start; j < start + h; ++j)
                {
                    const auto a = f[j];
                    const auto b = f[j + h];
                    f[j] = a + b;
                    f[j + h] = a - b;
                }

        for (auto& x : f)
            x *= hadamardScale;

        for (size_t i = 0; i < (size_t) numLines; ++i)
        {
            const auto y = dampingFilter[i].process (f[i]);
            const auto z = lowFilter[i].process (y);
            // Subtracting part of the low-passed signal thins the content below about 160 Hz on
            // each trip, so bass doesn't build up in the loop.
            const auto v = std::tanh (saturatorDrive * (y - lowCutAmount * z)) * saturatorMakeup;
            const auto sign = (i % 2 == 0) ? 1.0f : -1.0f;

            // The write comes after the taps are read, as this slot holds the line's oldest
            // sample. The input enters with alternating signs.
            lines[i][(size_t) writePos[i]] = sign * hadamardScale * m + v;
            if (++writePos[i] >= lineLength[i])
                writePos[i] = 0;
        }

        left[n] = inL + outputGain * outL;
        right[n] = inR + outputGain * outR;

        lfoPhase += lfoIncrement;
        // Wrapping keeps the phase small enough for float precision; one subtraction is enough
        // because the increment is far below a full turn.
        if (lfoPhase > twoPi)
            lfoPhase -= twoPi;
    }
}
} // namespace quarrick::reference
