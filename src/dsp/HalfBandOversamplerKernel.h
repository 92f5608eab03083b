// The oversampler's filter loop, included by HalfBandOversampler.cpp once for the baseline and once
// for AVX2. Not a header of its own: it expects `Pair` (eight lanes: an up-sampling vector and a
// down-sampling vector side by side), `join`, `lowHalf` and `highHalf` to be defined, and everything
// it calls to be forced inline.

/** Down-samples [downStart, downStart + downCount) of `samples` into the channels, through the DC
    blocker, while up-sampling the upCount channel samples that follow into `samples`. Where both
    run, their first two sections share one eight-lane operation. */
template <bool stereo>
inline void runFilters (detail::HalfBandFilters& f, Float4* samples, float* const* channels,
                        int downStart, int downCount, int upCount, HalfBandOversampler::DcBlocker& dc) noexcept
{
    using Filters = detail::HalfBandFilters;
    static_assert (Filters::upDirectStages == 3 && Filters::upDelayedStages == 2);
    static_assert (Filters::downDirectStages == 2 && Filters::downDelayedStages == 2);

    auto* const left = channels[0];
    auto* const right = stereo ? channels[1] : channels[0];

    const auto a0 = join (f.upAlpha[0], f.downAlpha[0]), a1 = join (f.upAlpha[1], f.downAlpha[1]);
    auto s0 = join (f.upState[0], f.downState[0]), s1 = join (f.upState[1], f.downState[1]);
    const auto u2 = f.upAlpha[2];
    auto us2 = f.upState[2];
    const auto directLanes = Int4 { -1, -1, 0, 0 };

    // The tail runs on lanes 0 and 1 (channels 0 and 1); lanes 2 and 3 carry copies and are unused.
    auto last = f.lastDownsampled, thiranIn = f.thiranInput, thiranOut = f.thiranOutput;
    auto dcIn = Float4 { dc.previousInput[0], dc.previousInput[1], 0.0f, 0.0f };
    auto dcOut = Float4 { dc.previousOutput[0], dc.previousOutput[1], 0.0f, 0.0f };
    const auto alpha = f.thiranAlpha, r = dc.r;

    const auto upInput = [&] (int i) noexcept { return Float4 { left[i], right[i], left[i], right[i] }; };

    const auto finishUp = [&] (int i, Float4 x) noexcept
    {
        const auto direct = allpass (x, u2, us2); // the delayed branch ends one section earlier
        samples[i] = fastmath::select (directLanes, direct, x);
    };

    const auto finishDown = [&] (int i, Float4 x) noexcept
    {
        // The direct branch's output joins the delayed branch's output of the previous sample.
        const Float4 delayed = __builtin_shufflevector (last, last, 2, 3, 2, 3);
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
        auto x = join (upInput (upStart + i), samples[downStart + i]);
        x = allpass (x, a0, s0);
        x = allpass (x, a1, s1);
        finishUp (upStart + i, lowHalf (x));
        finishDown (downStart + i, highHalf (x));
    }

    if (both < upCount)
    {
        const auto ua0 = lowHalf (a0), ua1 = lowHalf (a1);
        auto us0 = lowHalf (s0), us1 = lowHalf (s1);
        for (int i = both; i < upCount; ++i)
        {
            auto x = allpass (upInput (upStart + i), ua0, us0);
            x = allpass (x, ua1, us1);
            finishUp (upStart + i, x);
        }
        s0 = join (us0, highHalf (s0));
        s1 = join (us1, highHalf (s1));
    }

    if (both < downCount)
    {
        const auto da0 = highHalf (a0), da1 = highHalf (a1);
        auto ds0 = highHalf (s0), ds1 = highHalf (s1);
        for (int i = both; i < downCount; ++i)
        {
            auto x = allpass (samples[downStart + i], da0, ds0);
            x = allpass (x, da1, ds1);
            finishDown (downStart + i, x);
        }
        s0 = join (lowHalf (s0), ds0);
        s1 = join (lowHalf (s1), ds1);
    }

    f.upState = { { lowHalf (s0), lowHalf (s1), us2 } };
    f.downState = { { highHalf (s0), highHalf (s1) } };
    f.lastDownsampled = last;
    f.thiranInput = thiranIn;
    f.thiranOutput = thiranOut;
    dc.previousInput[0] = dcIn[0];
    dc.previousOutput[0] = dcOut[0];
    if constexpr (stereo)
    {
        dc.previousInput[1] = dcIn[1];
        dc.previousOutput[1] = dcOut[1];
    }
}
