#include "HalfBandOversampler.h"

namespace quarrick
{
namespace
{
    using fastmath::Float4;
    using fastmath::Int4;

    // JUCE's settings for a first 2x stage with maximum quality off.
    constexpr float upTransitionWidth = 0.12f * 0.5f;
    constexpr float upStopbandDb = -70.0f;
    constexpr float downTransitionWidth = 0.15f * 0.5f;
    constexpr float downStopbandDb = -60.0f;

    /** The all-pass coefficients of both branches, direct first, without the delayed branch's pure delay. */
    std::vector<float> designCoefficients (float transitionWidth, float stopbandDb)
    {
        auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);
        std::vector<float> coefficients;
        for (int i = 0; i < structure.directPath.size(); ++i)
            coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
        for (int i = 1; i < structure.delayedPath.size(); ++i)
            coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
        return coefficients;
    }

    /** Section n of both branches in lanes {direct, direct, delayed, delayed}; 0 where a branch has no section n. */
    template <size_t numSections>
    std::array<Float4, numSections> laneCoefficients (const std::vector<float>& c, int directStages, int delayedStages)
    {
        jassert ((int) c.size() == directStages + delayedStages);
        std::array<Float4, numSections> lanes {};
        for (int n = 0; n < (int) numSections; ++n)
        {
            const auto direct = n < directStages ? c[(size_t) n] : 0.0f;
            const auto delayed = n < delayedStages ? c[(size_t) (directStages + n)] : 0.0f;
            lanes[(size_t) n] = Float4 { direct, direct, delayed, delayed };
        }
        return lanes;
    }

    /** One first-order all-pass section in JUCE's form, on four lanes. */
    QUARRICK_VECTOR_INLINE Float4 allpass (Float4 x, Float4 alpha, Float4& state) noexcept
    {
        const auto y = alpha * x + state;
        state = x - alpha * y;
        return y;
    }

    /** juce::dsp::util::snapToZero on every lane (NaN becomes 0 too). */
    template <size_t size>
    void snapToZero (std::array<Float4, size>& states) noexcept
    {
        for (auto& s : states)
        {
            const auto keep = (s < -1.0e-8f) | (s > 1.0e-8f);
            s = fastmath::select (keep, s, Float4 {});
        }
    }
} // namespace

HalfBandOversampler::HalfBandOversampler (int channels)
    : numChannels (juce::jlimit (1, 2, channels))
{
    upAlpha = laneCoefficients<upDirectStages> (designCoefficients (upTransitionWidth, upStopbandDb), upDirectStages, upDelayedStages);
    downAlpha = laneCoefficients<downDirectStages> (designCoefficients (downTransitionWidth, downStopbandDb), downDirectStages, downDelayedStages);

    // The filters' own latency, exactly as JUCE computes it, gives the compensating fraction.
    const juce::dsp::Oversampling<float> uncompensated ((size_t) numChannels, 1,
                                                        juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
    const auto latency = uncompensated.getLatencyInSamples();
    auto fractionalDelay = 1.0f - (latency - std::floor (latency));
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;
    latencySamples = latency + fractionalDelay;

    // What juce::dsp::DelayLine<float, Thiran>::setDelay makes of it: any delay from 0.618 to 1.618
    // becomes no whole samples plus that fraction, so each output needs only the last input.
    compensating = fractionalDelay > 0.0f;
    thiranAlpha = (1.0f - fractionalDelay) / (1.0f + fractionalDelay);
}

void HalfBandOversampler::prepare (int maxBlockSize)
{
    oversampled.assign ((size_t) std::max (1, maxBlockSize), Float4 {});
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    upState.fill (Float4 {});
    downState.fill (Float4 {});
    std::fill (oversampled.begin(), oversampled.end(), Float4 {});
    downDelay.fill (0.0f);
    thiranInput.fill (0.0f);
    thiranOutput.fill (0.0f);
}

float* HalfBandOversampler::upsample (const float* const* input, int numSamples) noexcept
{
    numSamples = std::min (numSamples, (int) oversampled.size());
    const auto* left = input[0];
    const auto* right = numChannels > 1 ? input[1] : input[0];
    auto* out = oversampled.data();

    static_assert (upDirectStages == 3 && upDelayedStages == 2);
    const auto a0 = upAlpha[0], a1 = upAlpha[1], a2 = upAlpha[2];
    auto s0 = upState[0], s1 = upState[1], s2 = upState[2];
    const auto directLanes = Int4 { -1, -1, 0, 0 };

    for (int i = 0; i < numSamples; ++i)
    {
        auto x = Float4 { left[i], right[i], left[i], right[i] };
        x = allpass (x, a0, s0);
        x = allpass (x, a1, s1);
        const auto direct = allpass (x, a2, s2); // the delayed branch ends one section earlier
        out[i] = fastmath::select (directLanes, direct, x);
    }

    upState[0] = s0;
    upState[1] = s1;
    upState[2] = s2;
    snapToZero (upState);
    return reinterpret_cast<float*> (oversampled.data());
}

void HalfBandOversampler::downsample (float* const* output, int numSamples) noexcept
{
    numSamples = std::min (numSamples, (int) oversampled.size());
    const auto* in = oversampled.data();

    static_assert (downDirectStages == 2 && downDelayedStages == 2);
    const auto a0 = downAlpha[0], a1 = downAlpha[1];
    auto s0 = downState[0], s1 = downState[1];
    auto delayed0 = downDelay[0], delayed1 = downDelay[1];
    auto thiranIn0 = thiranInput[0], thiranIn1 = thiranInput[1];
    auto thiranOut0 = thiranOutput[0], thiranOut1 = thiranOutput[1];
    const auto alpha = thiranAlpha;
    auto* left = output[0];
    auto* right = numChannels > 1 ? output[1] : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        auto x = allpass (in[i], a0, s0);
        x = allpass (x, a1, s1);

        // The direct branch's output joins the delayed branch's output of the previous sample.
        auto out0 = (delayed0 + x[0]) * 0.5f;
        auto out1 = (delayed1 + x[1]) * 0.5f;
        delayed0 = x[2];
        delayed1 = x[3];

        if (compensating)
        {
            const auto previous0 = thiranIn0, previous1 = thiranIn1;
            thiranIn0 = out0;
            thiranIn1 = out1;
            out0 = thiranOut0 = previous0 + alpha * (out0 - thiranOut0);
            out1 = thiranOut1 = previous1 + alpha * (out1 - thiranOut1);
        }

        left[i] = out0;
        if (right != nullptr)
            right[i] = out1;
    }

    downState[0] = s0;
    downState[1] = s1;
    snapToZero (downState);
    downDelay = { delayed0, delayed1 };
    thiranInput = { thiranIn0, thiranIn1 };
    thiranOutput = { thiranOut0, thiranOut1 };
}
} // namespace quarrick
