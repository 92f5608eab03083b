#include "HalfBandOversampler.h"

namespace quarrick
{
namespace
{
    // JUCE's settings for a first 2x stage with maximum quality off.
    constexpr float upTransitionWidth = 0.12f * 0.5f;
    constexpr float upStopbandDb = -70.0f;
    constexpr float downTransitionWidth = 0.15f * 0.5f;
    constexpr float downStopbandDb = -60.0f;

    /** One allpass section per coefficient, run in place on `x` with its state. */
    inline float allpassCascade (float x, const float* alpha, float* state, int from, int to) noexcept
    {
        for (int n = from; n < to; ++n)
        {
            const auto output = alpha[n] * x + state[n];
            state[n] = x - alpha[n] * output;
            x = output;
        }
        return x;
    }
} // namespace

HalfBandOversampler::Path HalfBandOversampler::designPath (float transitionWidth, float stopbandDb)
{
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);
    Path path;
    for (int i = 0; i < structure.directPath.size(); ++i)
        path.coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        path.coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    const auto numStages = (int) path.coefficients.size();
    path.directStages = numStages - numStages / 2;
    return path;
}

HalfBandOversampler::HalfBandOversampler (int channels)
    : numChannels (juce::jlimit (1, 2, channels)),
      up (designPath (upTransitionWidth, upStopbandDb)),
      down (designPath (downTransitionWidth, downStopbandDb))
{
    // The filters' own latency, exactly as JUCE computes it, gives the compensating fraction.
    const juce::dsp::Oversampling<float> uncompensated ((size_t) numChannels, 1,
                                                        juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
    const auto latency = uncompensated.getLatencyInSamples();
    fractionalDelay = 1.0f - (latency - std::floor (latency));
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;
    latencySamples = latency + fractionalDelay;

    // juce::dsp::DelayLine<float, Thiran> (8).setDelay (fractionalDelay)
    const auto delay = juce::jlimit (0.0f, 8.0f, fractionalDelay);
    thiranWhole = (int) std::floor (delay);
    thiranFraction = delay - (float) thiranWhole;
    if (thiranFraction < 0.618f && thiranWhole >= 1)
    {
        thiranFraction++;
        thiranWhole--;
    }
    thiranAlpha = (1 - thiranFraction) / (1 + thiranFraction);
}

void HalfBandOversampler::prepare (int maxBlockSize)
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        upState[(size_t) ch].assign (up.coefficients.size(), 0.0f);
        downState[(size_t) ch].assign (down.coefficients.size(), 0.0f);
        oversampled[(size_t) ch].assign ((size_t) (2 * std::max (1, maxBlockSize)), 0.0f);
    }
    prepared = true;
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        std::fill (upState[(size_t) ch].begin(), upState[(size_t) ch].end(), 0.0f);
        std::fill (downState[(size_t) ch].begin(), downState[(size_t) ch].end(), 0.0f);
        std::fill (oversampled[(size_t) ch].begin(), oversampled[(size_t) ch].end(), 0.0f);
    }
    downDelay.fill (0.0f);
    thiran.fill ({});
}

std::array<float*, 2> HalfBandOversampler::upsample (const float* const* input, int numSamples) noexcept
{
    const auto* alpha = up.coefficients.data();
    const int numStages = (int) up.coefficients.size();
    const int direct = up.directStages;

    // Channels side by side: their all-pass chains are independent and overlap in the pipeline.
    for (int i = 0; i < numSamples; ++i)
        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        {
            auto* state = upState[ch].data();
            const auto x = input[ch][i];
            oversampled[ch][(size_t) (2 * i)] = allpassCascade (x, alpha, state, 0, direct);
            oversampled[ch][(size_t) (2 * i + 1)] = allpassCascade (x, alpha, state, direct, numStages);
        }

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        for (auto& s : upState[ch])
            juce::dsp::util::snapToZero (s);

    return { oversampled[0].data(), numChannels > 1 ? oversampled[1].data() : nullptr };
}

void HalfBandOversampler::downsample (float* const* output, int numSamples) noexcept
{
    const auto* alpha = down.coefficients.data();
    const int numStages = (int) down.coefficients.size();
    const int direct = down.directStages;

    for (int i = 0; i < numSamples; ++i)
        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        {
            auto* state = downState[ch].data();
            const auto* source = oversampled[ch].data();
            const auto directOut = allpassCascade (source[2 * i], alpha, state, 0, direct);
            const auto delayedOut = allpassCascade (source[2 * i + 1], alpha, state, direct, numStages);
            output[ch][i] = (downDelay[ch] + directOut) * 0.5f;
            downDelay[ch] = delayedOut;
        }

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        for (auto& s : downState[ch])
            juce::dsp::util::snapToZero (s);

    if (fractionalDelay <= 0.0f)
        return;

    // juce::dsp::DelayLine<float, Thiran>::process: push, then pop, per sample.
    constexpr int size = 9;
    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        auto& t = thiran[ch];
        auto* samples = output[ch];
        for (int i = 0; i < numSamples; ++i)
        {
            t.buffer[(size_t) t.writePos] = samples[i];
            t.writePos = t.writePos == 0 ? size - 1 : t.writePos - 1;

            auto first = t.readPos + thiranWhole;
            auto second = first + 1;
            if (second >= size)
            {
                first %= size;
                second %= size;
            }
            const auto value1 = t.buffer[(size_t) first];
            const auto value2 = t.buffer[(size_t) second];
            const auto out = thiranFraction == 0 ? value1 : value2 + thiranAlpha * (value1 - t.state);
            t.state = out;
            t.readPos = t.readPos == 0 ? size - 1 : t.readPos - 1;
            samples[i] = out;
        }
    }
}
} // namespace quarrick
