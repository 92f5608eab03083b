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
    // becomes no whole samples plus that fraction, so each output needs only the last input. These
    // designs always need a fraction (the latency alone is 2.34 samples).
    jassert (fractionalDelay > 0.0f);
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
    lastDownsampled = thiranInput = thiranOutput = Float4 {};
}

void HalfBandOversampler::runFilters (float* const* channels, int downStart, int downCount, int upCount, DcBlocker& dcBlocker) noexcept
{
    if (numChannels > 1)
        runFiltersOn<true> (channels, downStart, downCount, upCount, dcBlocker);
    else
        runFiltersOn<false> (channels, downStart, downCount, upCount, dcBlocker);
}

template <bool stereo>
void HalfBandOversampler::runFiltersOn (float* const* channels, int downStart, int downCount, int upCount, DcBlocker& dc) noexcept
{
    auto* const left = channels[0];
    auto* const right = stereo ? channels[1] : channels[0];
    auto* const samples = oversampled.data();

    static_assert (upDirectStages == 3 && upDelayedStages == 2);
    const auto u0 = upAlpha[0], u1 = upAlpha[1], u2 = upAlpha[2];
    auto us0 = upState[0], us1 = upState[1], us2 = upState[2];
    const auto directLanes = Int4 { -1, -1, 0, 0 };

    const auto upsampleOne = [&] (int i) noexcept
    {
        auto x = Float4 { left[i], right[i], left[i], right[i] };
        x = allpass (x, u0, us0);
        x = allpass (x, u1, us1);
        const auto direct = allpass (x, u2, us2); // the delayed branch ends one section earlier
        samples[i] = fastmath::select (directLanes, direct, x);
    };

    static_assert (downDirectStages == 2 && downDelayedStages == 2);
    const auto d0 = downAlpha[0], d1 = downAlpha[1];
    auto ds0 = downState[0], ds1 = downState[1];
    // The tail runs on lanes 0 and 1 (channels 0 and 1); lanes 2 and 3 carry copies and are unused.
    auto last = lastDownsampled, thiranIn = thiranInput, thiranOut = thiranOutput;
    auto dcIn = Float4 { dc.previousInput[0], dc.previousInput[1], 0.0f, 0.0f };
    auto dcOut = Float4 { dc.previousOutput[0], dc.previousOutput[1], 0.0f, 0.0f };
    const auto alpha = thiranAlpha, r = dc.r;

    const auto downsampleOne = [&] (int i) noexcept
    {
        auto x = allpass (samples[i], d0, ds0);
        x = allpass (x, d1, ds1);

        // The direct branch's output joins the delayed branch's output of the previous sample.
        const Float4 delayed = __builtin_shuffle (last, Int4 { 2, 3, 2, 3 });
        last = x;
        const auto joined = (delayed + x) * 0.5f;
        const auto previous = thiranIn;
        thiranIn = joined;
        thiranOut = previous + alpha * (joined - thiranOut);
        const auto blocked = thiranOut - dcIn + r * dcOut;
        dcIn = thiranOut;
        dcOut = blocked;
        left[i] = blocked[0];
        if constexpr (stereo)
            right[i] = blocked[1];
    };

    // Down-sampling reads a run that is already shaped and writes where up-sampling has read.
    const int upStart = downStart + downCount;
    const int both = std::min (downCount, upCount);
    for (int i = 0; i < both; ++i)
    {
        upsampleOne (upStart + i);
        downsampleOne (downStart + i);
    }
    for (int i = both; i < upCount; ++i)
        upsampleOne (upStart + i);
    for (int i = both; i < downCount; ++i)
        downsampleOne (downStart + i);

    upState = { { us0, us1, us2 } };
    downState = { { ds0, ds1 } };
    lastDownsampled = last;
    thiranInput = thiranIn;
    thiranOutput = thiranOut;
    dc.previousInput[0] = dcIn[0];
    dc.previousOutput[0] = dcOut[0];
    if constexpr (stereo)
    {
        dc.previousInput[1] = dcIn[1];
        dc.previousOutput[1] = dcOut[1];
    }
}

void HalfBandOversampler::snapStatesToZero() noexcept
{
    snapToZero (upState);
    snapToZero (downState);
}
} // namespace quarrick
