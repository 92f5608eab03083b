#include "FdnReverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "FastMath.h"

namespace quarrick
{
namespace
{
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
    constexpr double delayGlideSeconds = 0.025;

    constexpr float minDelaySamples = 4.0f;
    constexpr int guardSamples = 4;
    constexpr int minBufferSamples = 8;
    constexpr float maxFeedbackGain = 0.985f;
    constexpr float lowFilterHz = 160.0f;
    constexpr float lowCutAmount = 0.28f;
    constexpr float saturatorDrive = 0.9f;
    constexpr float saturatorMakeup = 1.111111f;
    constexpr float outputGain = 0.45f;
    constexpr float hadamardScale = 0.35355338f; // 1 / sqrt (8)
    constexpr float twoPi = 6.2831855f;
    constexpr float halfSqrt2 = 0.70710678f;
    constexpr float quarterPi = 0.78539816f;

    // sin (i pi/4 + phase) = sin (phase) cos (i pi/4) + cos (phase) sin (i pi/4): the eight
    // modulation sines are rotations of one phasor.
    alignas (32) constexpr std::array<float, FdnReverb::numLines> rotationCos { 1.0f, halfSqrt2, 0.0f, -halfSqrt2, -1.0f, -halfSqrt2, 0.0f, halfSqrt2 };
    alignas (32) constexpr std::array<float, FdnReverb::numLines> rotationSin { 0.0f, halfSqrt2, 1.0f, halfSqrt2, 0.0f, -halfSqrt2, -1.0f, -halfSqrt2 };
    alignas (32) constexpr std::array<float, FdnReverb::numLines> inputSign { hadamardScale, -hadamardScale, hadamardScale, -hadamardScale,
                                                                           hadamardScale, -hadamardScale, hadamardScale, -hadamardScale };

    int bufferLength (double rate, double seconds) noexcept
    {
        return std::max (minBufferSamples, (int) std::ceil (rate * seconds) + guardSamples);
    }
} // namespace

void FdnReverb::prepare (double rate)
{
    sampleRate = rate > minimumRateHz ? rate : fallbackRateHz;

    int total = 0;
    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        lineLength[i] = bufferLength (sampleRate, lineBufferSeconds[i]);
        lineStart[i] = total;
        total += lineLength[i] + 2; // the mirror of slot 0, and a zero read with weight 0
        lengthAsFloat[i] = (float) lineLength[i];
        maxDelay[i] = (float) (lineLength[i] - guardSamples);
    }
    lineStorage.assign ((size_t) total, 0.0f);

    for (size_t d = 0; d < (size_t) numDiffusers; ++d)
    {
        diffuserLength[d] = bufferLength (sampleRate, diffuserSeconds[d]);
        diffusers[d].assign ((size_t) diffuserLength[d], 0.0f);
    }

    lfoIncrement = (float) (lfoRadiansPerSecond / sampleRate);
    modulationDepth = (float) (sampleRate * modulationDepthSeconds);
    delaySmoothing = (float) (1.0 - std::exp (-1.0 / (sampleRate * delayGlideSeconds)));

    prepared = true;
    reset();
}

void FdnReverb::reset() noexcept
{
    std::fill (lineStorage.begin(), lineStorage.end(), 0.0f);

    for (auto& diffuser : diffusers)
        std::fill (diffuser.begin(), diffuser.end(), 0.0f);

    writePos.fill (0);
    diffuserPos.fill (0);
    dampingState.fill (0.0f);
    lowState.fill (0.0f);
    lfoPhase = 0.0f;
}

std::array<OnePole, FdnReverb::numLines> FdnReverb::getDampingFilters() const noexcept
{
    std::array<OnePole, numLines> filters;
    for (size_t i = 0; i < (size_t) numLines; ++i)
        filters[i] = { dampingGain[i], dampingPole[i], dampingState[i] };
    return filters;
}

void FdnReverb::setSizeAndDamping (float size, float damping) noexcept
{
    if (! prepared)
        return;

    const auto s = std::clamp (size, 0.0f, 1.0f);
    const auto d = std::clamp (damping, 0.0f, 1.0f);

    const auto t60Seconds = std::max (0.05f, 0.55f + 8.45f * s * s);
    const auto scale = 0.42f + 1.38f * s;
    const auto dampingHz = std::max (10.0f, 11000.0f - 9400.0f * d);

    OnePole dampingCorner, lowCorner;
    dampingCorner.setLowpassCorner (dampingHz, sampleRate);
    lowCorner.setLowpassCorner (lowFilterHz, sampleRate);

    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        auto target = (float) (baseDelayMs[i] * 0.001 * scale * sampleRate);
        target = target < minDelaySamples ? minDelaySamples : std::min ((float) (lineLength[i] - guardSamples), target);

        targetDelay[i] = target;
        if (currentDelay[i] <= 0.0f)
            currentDelay[i] = target;

        const auto gain = std::pow (10.0, -3.0 * target / (t60Seconds * sampleRate));
        feedbackGain[i] = std::clamp ((float) gain, 0.0f, maxFeedbackGain);

        dampingGain[i] = dampingCorner.gain;
        dampingPole[i] = dampingCorner.pole;
        lowGain[i] = lowCorner.gain;
        lowPole[i] = lowCorner.pole;
    }
}

void FdnReverb::diffuse (float* mono, int numSamples) noexcept
{
    // Each all-pass runs over the whole chunk before the next: the same sums in the same order as
    // sample by sample. Within one run up to the wrap no sample reads a slot written in that run.
    for (size_t d = 0; d < (size_t) numDiffusers; ++d)
    {
        auto* buffer = diffusers[d].data();
        const int length = diffuserLength[d];
        int pos = diffuserPos[d];
        const float g = diffusion;

        for (int done = 0; done < numSamples;)
        {
            const int run = std::min (numSamples - done, length - pos);
            float* m = mono + done;
            float* slot = buffer + pos;
            for (int j = 0; j < run; ++j)
            {
                const auto y = slot[j] - g * m[j];
                slot[j] = m[j] + g * y;
                m[j] = y;
            }
            done += run;
            pos += run;
            if (pos >= length)
                pos = 0;
        }
        diffuserPos[d] = pos;
    }
}

void FdnReverb::runModulation (float* phaseOut, float* sinOut, float* cosOut, int numSamples) noexcept
{
    // The phase accumulates in single precision exactly as it always has; only its sine is cheaper.
    auto phase = lfoPhase;
    for (int k = 0; k < numSamples; ++k)
    {
        phaseOut[k] = phase;
        phase += lfoIncrement;
        phase = phase > twoPi ? phase - twoPi : phase;
    }
    lfoPhase = phase;

    for (int k = numSamples; k < chunkSamples && (k & 3) != 0; ++k)
        phaseOut[k] = 0.0f;

    for (int k = 0; k < numSamples; k += 4)
    {
        fastmath::Float4 phases, sines, cosines;
        std::memcpy (&phases, phaseOut + k, sizeof phases);
        fastmath::sinCos (phases, sines, cosines);
        std::memcpy (sinOut + k, &sines, sizeof sines);
        std::memcpy (cosOut + k, &cosines, sizeof cosines);
    }
}

void FdnReverb::process (float* left, float* right, int numSamples) noexcept
{
    if (! prepared || left == nullptr || right == nullptr || numSamples <= 0)
        return;

    using fastmath::Float4;
    using fastmath::select;

    // The eight lines as two groups of four lanes.
    struct Lanes
    {
        Float4 v[2];

        static Lanes load (const float* source) noexcept
        {
            Lanes l;
            std::memcpy (l.v, source, sizeof l.v);
            return l;
        }

        void store (float* dest) const noexcept { std::memcpy (dest, v, sizeof v); }
    };

    auto current = Lanes::load (currentDelay.data());
    const auto target = Lanes::load (targetDelay.data());
    const auto gain = Lanes::load (feedbackGain.data());
    const auto longest = Lanes::load (maxDelay.data());
    const auto length = Lanes::load (lengthAsFloat.data());
    const auto cosRotation = Lanes::load (rotationCos.data());
    const auto sinRotation = Lanes::load (rotationSin.data());
    const auto sign = Lanes::load (inputSign.data());
    const auto dampG = Lanes::load (dampingGain.data());
    const auto dampP = Lanes::load (dampingPole.data());
    auto dampS = Lanes::load (dampingState.data());
    const auto lowG = Lanes::load (lowGain.data());
    const auto lowP = Lanes::load (lowPole.data());
    auto lowS = Lanes::load (lowState.data());

    alignas (16) std::array<float, numLines> writePosition;
    for (size_t i = 0; i < (size_t) numLines; ++i)
        writePosition[i] = (float) writePos[i];
    auto position = Lanes::load (writePosition.data());

    // The angle offsets i pi/4 as single precision rounds them, and how far that is from the exact angle.
    Lanes offsetAngle, offsetError;
    for (int i = 0; i < numLines; ++i)
    {
        const auto angle = (float) i * quarterPi;
        offsetAngle.v[i / 4][i % 4] = angle;
        offsetError.v[i / 4][i % 4] = (float) ((double) angle - i * 0.78539816339744830962);
    }

    const Float4 plusMinus { 1.0f, -1.0f, 1.0f, -1.0f };
    const Float4 plusPlusMinusMinus { 1.0f, 1.0f, -1.0f, -1.0f };
    float* const storage = lineStorage.data();

    for (int start = 0; start < numSamples; start += chunkSamples)
    {
        const int count = std::min (chunkSamples, numSamples - start);
        float* const chunkLeft = left + start;
        float* const chunkRight = right + start;

        for (int k = 0; k < count; ++k)
            chunkMono[(size_t) k] = 0.5f * (chunkLeft[k] + chunkRight[k]);

        diffuse (chunkMono.data(), count);
        runModulation (chunkPhase.data(), chunkSin.data(), chunkCos.data(), count);

        for (int k = 0; k < count; ++k)
        {
            const auto m = chunkMono[(size_t) k];
            const auto phase = chunkPhase[(size_t) k];
            const auto lfoSin = chunkSin[(size_t) k];
            const auto lfoCos = chunkCos[(size_t) k];

            alignas (16) std::array<std::int32_t, numLines> index;
            Lanes fraction, tap;
            for (int g = 0; g < 2; ++g)
            {
                current.v[g] += (target.v[g] - current.v[g]) * delaySmoothing;
                // The rotated phasor gives sin and cos of phase + i pi/4 exactly; a first-order step
                // moves them to the single-precision angle the sine is meant to be taken of, so the
                // modulation stays within a few ulps of sin ((float) i * quarterPi + phase).
                const auto rotatedSin = lfoSin * cosRotation.v[g] + lfoCos * sinRotation.v[g];
                const auto rotatedCos = lfoCos * cosRotation.v[g] - lfoSin * sinRotation.v[g];
                const auto angle = offsetAngle.v[g] + phase;
                const auto beforeRounding = angle - offsetAngle.v[g];
                const auto roundingError = (offsetAngle.v[g] - (angle - beforeRounding)) + (phase - beforeRounding);
                const auto modulation = rotatedSin + (offsetError.v[g] - roundingError) * rotatedCos;
                auto delay = current.v[g] + modulationDepth * modulation;
                delay = select (delay < minDelaySamples, fastmath::broadcast (minDelaySamples), fastmath::min (longest.v[g], delay));

                auto r = position.v[g] - delay;
                r = select (r < 0.0f, r + length.v[g], r);
                const auto whole = fastmath::truncateToInt (r);
                fraction.v[g] = r - fastmath::toFloat (whole);
                std::memcpy (index.data() + 4 * g, &whole, sizeof whole);
            }

            alignas (16) std::array<float, numLines> here, next;
            for (size_t i = 0; i < (size_t) numLines; ++i)
            {
                const float* line = storage + lineStart[i] + index[i];
                here[i] = line[0];
                next[i] = line[1];
            }
            const auto a = Lanes::load (here.data());
            const auto b = Lanes::load (next.data());
            for (int g = 0; g < 2; ++g)
                tap.v[g] = a.v[g] + (b.v[g] - a.v[g]) * fraction.v[g];

            // Output taps: left takes the lines with signs + - + - + - + -, right + + - - + + - -.
            const auto pairs = tap.v[0] + tap.v[1];
            const auto leftSigned = pairs * plusMinus;
            const auto rightSigned = pairs * plusPlusMinusMinus;
            const auto halves = __builtin_shufflevector (leftSigned, rightSigned, 0, 2, 4, 6) + __builtin_shufflevector (leftSigned, rightSigned, 1, 3, 5, 7);
            const auto sums = halves + __builtin_shufflevector (halves, halves, 1, 0, 3, 2);
            const auto outL = hadamardScale * sums[0];
            const auto outR = hadamardScale * sums[2];

            // Fast Walsh-Hadamard transform in natural order: strides 1 and 2 inside each group, 4 across.
            Lanes f;
            for (int g = 0; g < 2; ++g)
            {
                auto x = tap.v[g] * gain.v[g];
                x = __builtin_shufflevector (x, x, 0, 0, 2, 2) + __builtin_shufflevector (x, x, 1, 1, 3, 3) * plusMinus;
                x = __builtin_shufflevector (x, x, 0, 1, 0, 1) + __builtin_shufflevector (x, x, 2, 3, 2, 3) * plusPlusMinusMinus;
                f.v[g] = x;
            }
            const auto sum = f.v[0] + f.v[1];
            const auto difference = f.v[0] - f.v[1];
            f.v[0] = sum;
            f.v[1] = difference;

            alignas (16) std::array<float, numLines> written;
            alignas (16) std::array<std::int32_t, numLines> writeIndex;
            for (int g = 0; g < 2; ++g)
            {
                const auto y = dampG.v[g] * (f.v[g] * hadamardScale) + dampP.v[g] * dampS.v[g];
                dampS.v[g] = y;
                const auto z = lowG.v[g] * y + lowP.v[g] * lowS.v[g];
                lowS.v[g] = z;
                const auto v = fastmath::tanh (saturatorDrive * (y - lowCutAmount * z)) * saturatorMakeup;
                const auto out = sign.v[g] * m + v;
                std::memcpy (written.data() + 4 * g, &out, sizeof out);

                const auto whole = fastmath::truncateToInt (position.v[g]);
                std::memcpy (writeIndex.data() + 4 * g, &whole, sizeof whole);
                const auto advanced = position.v[g] + 1.0f;
                position.v[g] = select (advanced < length.v[g], advanced, fastmath::broadcast (0.0f));
            }

            for (size_t i = 0; i < (size_t) numLines; ++i)
            {
                float* line = storage + lineStart[i];
                const int pos = writeIndex[i];
                line[pos] = written[i];
                if (pos == 0) // keep the mirror of slot 0
                    line[lineLength[i]] = written[i];
            }

            // Both reads first: in mono both pointers name one channel, which ends as the right sum.
            const auto inL = chunkLeft[k];
            const auto inR = chunkRight[k];
            chunkLeft[k] = inL + outputGain * outL;
            chunkRight[k] = inR + outputGain * outR;
        }
    }

    position.store (writePosition.data());
    for (size_t i = 0; i < (size_t) numLines; ++i)
        writePos[i] = (int) writePosition[i];

    current.store (currentDelay.data());
    dampS.store (dampingState.data());
    lowS.store (lowState.data());
}
} // namespace quarrick
