#include "HalfBandOversampler.h"

#include "dsp/simd/SimdBatch.h"

namespace quarrick
{
namespace
{
    using detail::FourLanes;
    using Floats = simd::Floats<simd::Baseline>;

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
        coefficients.reserve ((size_t) (structure.directPath.size() + structure.delayedPath.size()));
        for (int i = 0; i < structure.directPath.size(); ++i)
            coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
        for (int i = 1; i < structure.delayedPath.size(); ++i)
            coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
        return coefficients;
    }

    /** Section n of both branches in lanes {direct, direct, delayed, delayed}; 0 where a branch has no section n. */
    template <size_t numSections>
    std::array<FourLanes, numSections> laneCoefficients (const std::vector<float>& c, int directStages, int delayedStages)
    {
        jassert ((int) c.size() == directStages + delayedStages);
        std::array<FourLanes, numSections> lanes {};
        for (int n = 0; n < (int) numSections; ++n)
        {
            const auto direct = n < directStages ? c[(size_t) n] : 0.0f;
            const auto delayed = n < delayedStages ? c[(size_t) (directStages + n)] : 0.0f;
            lanes[(size_t) n].lane = { direct, direct, delayed, delayed };
        }
        return lanes;
    }

    /** A state that overflowed (inf or NaN) starts again from 0. */
    template <size_t size>
    void clearNonFinite (std::array<FourLanes, size>& states) noexcept
    {
        for (auto& state : states)
        {
            const auto s = Floats::load_aligned (state.lane.data());
            xsimd::select ((s - s) == Floats (0.0f), s, Floats (0.0f)).store_aligned (state.lane.data());
        }
    }
} // namespace

HalfBandOversampler::HalfBandOversampler (int channels)
    : numChannels (juce::jlimit (1, 2, channels))
{
    using Filters = detail::HalfBandFilters;
    filters.upAlpha = laneCoefficients<Filters::upDirectStages> (designCoefficients (upTransitionWidth, upStopbandDb),
                                                                 Filters::upDirectStages, Filters::upDelayedStages);
    filters.downAlpha = laneCoefficients<Filters::downDirectStages> (designCoefficients (downTransitionWidth, downStopbandDb),
                                                                     Filters::downDirectStages, Filters::downDelayedStages);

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
    filters.thiranAlpha = (1.0f - fractionalDelay) / (1.0f + fractionalDelay);
}

void HalfBandOversampler::prepare (int maxBlockSize)
{
    oversampled.assign ((size_t) std::max (1, maxBlockSize), FourLanes {});
    wideKernels = simd::useAvx2();
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    filters.upState.fill (FourLanes {});
    filters.downState.fill (FourLanes {});
    filters.lastDownsampled = filters.thiranInput = filters.thiranOutput = FourLanes {};
    std::fill (oversampled.begin(), oversampled.end(), FourLanes {});
}

void HalfBandOversampler::runFilters (float* const* channels, int downStart, int downCount, int upCount, DcBlocker& dcBlocker,
                                      const float* dry, DuckingDetector::Run* detector) noexcept
{
    auto* const samples = oversampled.data();
    simd::runKernel (wideKernels, [&] (auto isa) {
        using A = decltype (isa);
        const auto run = [&] (auto stereo) noexcept {
            constexpr bool s = decltype (stereo)::value;
            if (detector == nullptr)
                kernels::runHalfBandFilters<A, s, false> (filters, samples, channels, downStart, downCount, upCount, dcBlocker, dry, detector);
            else
                kernels::runHalfBandFilters<A, s, true> (filters, samples, channels, downStart, downCount, upCount, dcBlocker, dry, detector);
        };
        if (numChannels > 1)
            run (std::true_type {});
        else
            run (std::false_type {});
    });
}

void HalfBandOversampler::clearNonFiniteStates() noexcept
{
    clearNonFinite (filters.upState);
    clearNonFinite (filters.downState);
}
} // namespace quarrick
