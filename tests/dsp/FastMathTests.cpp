/*
 * Checks the vector tanh, exp and sine/cosine against the standard library's double versions. The
 * accuracy tests build a list of floats, feed it through forEachLane four at a time and collect
 * the worst error in an ErrorBound, which is then held against a limit. Two further tests ask for
 * exact results: tanh at its limits and around zero, and the small-argument series against the
 * full function.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>
#include "dsp/FastMath.h"

using namespace quarrick::fastmath;

namespace
{
struct ErrorBound
{
    double absolute = 0.0, relative = 0.0;

    void add (double got, double expected)
    {
        const auto e = std::abs (got - expected);
        absolute = std::max (absolute, e);
        // Skipped at zero, where a relative error has no meaning and would divide by zero.
        if (expected != 0.0)
            relative = std::max (relative, e / std::abs (expected));
    }
};

/** Every float in [-range, range] at the given step, plus tiny magnitudes down to the denormal limit. */
std::vector<float> arguments (double range, double step)
{
    std::vector<float> x;
    for (double v = -range; v <= range; v += step)
        x.push_back ((float) v);
    // The even grid steps over the region next to zero. This one grows by 1 % per step, giving
    // some 8,500 magnitudes of each sign between 1.0e-37 and 1.
    for (double v = 1.0e-37; v < 1.0; v *= 1.01)
    {
        x.push_back ((float) v);
        x.push_back ((float) -v);
    }
    return x;
}

template <typename Function>
void forEachLane (const std::vector<float>& x, Function&& f)
{
    // Up to three values at the end that do not fill a vector are left out: of 10 values, 8 are
    // used.
    for (size_t i = 0; i + 4 <= x.size(); i += 4)
        f (Float4 { x[i], x[i + 1], x[i + 2], x[i + 3] }, &x[i]);
}
} // namespace

// Every use (drive up to 3.5 x full scale, feedback loops, safety clip) lies inside +-20.
TEST (FastMath, TanhIsWithinThreeUlpsOfTheStandardOne)
{
    ErrorBound fast, standard;
    forEachLane (arguments (20.0, 1.0e-4), [&] (Float4 v, const float* x)
    {
        const auto t = tanh (v);
        for (int lane = 0; lane < 4; ++lane)
        {
            // Takes the float that was really passed in, so rounding the grid value to float does
            // not count as an error.
            const auto exact = std::tanh ((double) x[lane]);
            fast.add (t[lane], exact);
            // Measured for the printed comparison only; no limit applies to it.
            standard.add (std::tanh (x[lane]), exact);
        }
    });

    std::printf ("[ fastmath  ] tanh: max abs error %.3g, max rel error %.3g (std::tanh in float: %.3g, %.3g)\n",
                 fast.absolute, fast.relative, standard.absolute, standard.relative);
    EXPECT_LT (fast.absolute, 1.2e-7);
    EXPECT_LT (fast.relative, 3.0 * std::numeric_limits<float>::epsilon()); // 3.6e-7
}

TEST (FastMath, TanhLimitsSignsAndZero)
{
    const Float4 big { 1.0e30f, -1.0e30f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
    const auto t = tanh (big);
    EXPECT_EQ (t[0], 1.0f);
    EXPECT_EQ (t[1], -1.0f);
    EXPECT_EQ (t[2], 1.0f);
    EXPECT_EQ (t[3], -1.0f);

    EXPECT_EQ (tanh (0.0f), 0.0f);
    // -0.0f compares equal to 0.0f, so only the sign bit can show that the sign survived.
    EXPECT_TRUE (std::signbit (tanh (-0.0f)));
    // The next term, x cubed / 3, is far too small to change the float, so the result has to be
    // the argument itself.
    EXPECT_EQ (tanh (1.0e-30f), 1.0e-30f);

    // Odd, and never above 1 in magnitude.
    for (float x = 0.0f; x < 12.0f; x += 0.01f)
    {
        EXPECT_EQ (tanh (-x), -tanh (x));
        EXPECT_LE (tanh (x), 1.0f);
    }
}

// Quiet chunks take the series alone: it must be the same function there, in four and eight lanes.
TEST (FastMath, TanhOfSmallIsTanhToTheBitBelowTheSeriesLimit)
{
    int differing = 0;
    forEachLane (arguments (tanhSeriesLimit, 1.0e-6), [&] (Float4 v, const float*)
    {
        // The upper four lanes hold the negated values, which tests both signs in one vector.
        const Float8 wide { v[0], v[1], v[2], v[3], -v[0], -v[1], -v[2], -v[3] };
        const auto a = tanhOfSmall (v), b = tanh (v);
        const auto c = tanhOfSmall (wide), d = tanh (wide);
        // The small magnitudes in the list run up to 1 whatever the limit is, so lanes at or
        // beyond the limit are not compared.
        for (int lane = 0; lane < 4; ++lane)
            differing += (std::abs (v[lane]) < tanhSeriesLimit && a[lane] != b[lane]) ? 1 : 0;
        for (int lane = 0; lane < 8; ++lane)
            differing += (std::abs (wide[lane]) < tanhSeriesLimit && c[lane] != d[lane]) ? 1 : 0;
    });
    EXPECT_EQ (differing, 0);
}

TEST (FastMath, ExpIsWithinTwoUlpsOnTheRangeTanhUses)
{
    ErrorBound fast;
    std::vector<float> x;
    for (double v = 0.0; v <= 20.0; v += 1.0e-4)
        x.push_back ((float) v);
    forEachLane (x, [&] (Float4 v, const float* arg)
    {
        const auto e = expNonNegative (v);
        for (int lane = 0; lane < 4; ++lane)
            fast.add (e[lane], std::exp ((double) arg[lane]));
    });
    std::printf ("[ fastmath  ] exp: max rel error %.3g\n", fast.relative);
    // Relative only, since the values grow to about 4.9e8 at 20 and the absolute error grows with
    // them.
    EXPECT_LT (fast.relative, 2.0 * std::numeric_limits<float>::epsilon());
}

// The reverb's modulation phase runs from 0 to just above 2 pi.
TEST (FastMath, SinCosAreWithinOneMillionthOverThePhaseRange)
{
    ErrorBound sine, cosine;
    std::vector<float> x;
    for (double v = 0.0; v <= 6.2832; v += 1.0e-5)
        x.push_back ((float) v);
    forEachLane (x, [&] (Float4 v, const float* arg)
    {
        Float4 s, c;
        sinCos (v, s, c);
        for (int lane = 0; lane < 4; ++lane)
        {
            sine.add (s[lane], std::sin ((double) arg[lane]));
            cosine.add (c[lane], std::cos ((double) arg[lane]));
        }
    });
    std::printf ("[ fastmath  ] sin: max abs error %.3g, cos: %.3g\n", sine.absolute, cosine.absolute);
    // Absolute, because near a zero crossing such as pi even a tiny error is large relative to the
    // result.
    EXPECT_LT (sine.absolute, 1.5e-7);
    EXPECT_LT (cosine.absolute, 1.5e-7);
}
