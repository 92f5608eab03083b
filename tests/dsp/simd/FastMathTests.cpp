/*
 * Checks the batch versions of tanh, exp and sine with cosine against the standard library's
 * double-precision results. Helpers build long argument lists, feed them through in batches and
 * keep the worst error seen, which each accuracy test prints and holds against a limit. Further
 * tests demand exact results: the limits, signs and zeros of tanh, and agreement between its
 * small-argument form and the full function.
 */
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <limits>
#include <vector>
#include "dsp/simd/BatchMath.h"

using namespace quarrick::fastmath;
using V = quarrick::simd::Floats<quarrick::simd::Baseline>;
using Lanes8 = quarrick::simd::Lanes8<quarrick::simd::Baseline>;

namespace
{
// Keeps the largest errors over all calls to add. An expected value of zero counts towards the
// absolute error only, since a relative one would divide by zero.
struct ErrorBound
{
    double absolute = 0.0, relative = 0.0;

    void add (double got, double expected)
    {
        const auto e = std::abs (got - expected);
        absolute = std::max (absolute, e);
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
    // Even steps hardly touch the region around zero, so this loop grows by 1 % each time, giving
    // some 8,500 magnitudes in both signs. It runs up to 1 whatever the range, so callers with a
    // smaller range must filter the results.
    for (double v = 1.0e-37; v < 1.0; v *= 1.01)
    {
        x.push_back ((float) v);
        x.push_back ((float) -v);
    }
    return x;
}

constexpr int width = (int) V::size;

std::array<float, V::size> lanesOf (V v)
{
    std::array<float, V::size> a;
    // A std::array of floats promises no vector alignment, so the unaligned store is required.
    v.store_unaligned (a.data());
    return a;
}

std::array<float, 8> lanesOf (const Lanes8& v)
{
    std::array<float, 8> a;
    v.store (a.data());
    return a;
}

float tanhOf (float x) { return tanh (V (x)).get (0); }

template <typename Function>
void forEachLane (const std::vector<float>& x, Function&& f)
{
    // Values that do not fill a last batch are skipped: with four lanes, ten arguments give two
    // batches and the last two go untested. The pointer lets f compute expected values from the
    // same arguments.
    for (size_t i = 0; i + V::size <= x.size(); i += V::size)
        f (V::load_unaligned (&x[i]), &x[i]);
}
} // namespace

// Every use (drive up to 3.5 x full scale, feedback loops, safety clip) lies inside +-20.
TEST (FastMath, TanhIsWithinThreeUlpsOfTheStandardOne)
{
    ErrorBound fast, standard;
    forEachLane (arguments (20.0, 1.0e-4), [&] (V v, const float* x) {
        const auto t = lanesOf (tanh (v));
        for (int lane = 0; lane < width; ++lane)
        {
            // Widening a float to double is exact, so the measured error belongs to the function
            // and not to its argument.
            const auto exact = std::tanh ((double) x[lane]);
            fast.add (t[(size_t) lane], exact);
            // The float std::tanh is measured for the printed comparison only; no limit applies to
            // it.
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
    EXPECT_EQ (tanhOf (1.0e30f), 1.0f);
    EXPECT_EQ (tanhOf (-1.0e30f), -1.0f);
    EXPECT_EQ (tanhOf (std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_EQ (tanhOf (-std::numeric_limits<float>::infinity()), -1.0f);

    EXPECT_EQ (tanhOf (0.0f), 0.0f);
    // -0.0f compares equal to 0.0f, so only the sign bit shows whether the sign survived.
    EXPECT_TRUE (std::signbit (tanhOf (-0.0f)));
    // tanh x is about x - x^3 / 3, and here the cube is near 1e-90, far below what a float can
    // hold, so the result must be x itself.
    EXPECT_EQ (tanhOf (1.0e-30f), 1.0e-30f);

    // Odd, and never above 1 in magnitude.
    for (float x = 0.0f; x < 12.0f; x += 0.01f)
    {
        EXPECT_EQ (tanhOf (-x), -tanhOf (x));
        EXPECT_LE (tanhOf (x), 1.0f);
    }
}

// Quiet chunks take the series alone: it must be the same function there, on a batch and on eight lanes.
TEST (FastMath, TanhOfSmallIsTanhToTheBitBelowTheSeriesLimit)
{
    int differing = 0;
    const auto x = arguments (tanhSeriesLimit, 1.0e-6);
    for (size_t i = 0; i + 8 <= x.size(); i += 8)
    {
        const auto wide = Lanes8::load (&x[i]);
        const auto in = lanesOf (wide);
        const auto c = lanesOf (tanhOfSmall (wide)), d = lanesOf (tanh (wide));
        // Arguments at or beyond the limit are left out, as the series need not match there.
        // Differences are counted, so a failure reports one total instead of a message per lane.
        for (int lane = 0; lane < 8; ++lane)
            differing += (std::abs (in[(size_t) lane]) < tanhSeriesLimit && c[(size_t) lane] != d[(size_t) lane]) ? 1 : 0;
    }
    forEachLane (x, [&] (V v, const float* in) {
        const auto a = lanesOf (tanhOfSmall (v)), b = lanesOf (tanh (v));
        for (int lane = 0; lane < width; ++lane)
            differing += (std::abs (in[lane]) < tanhSeriesLimit && a[(size_t) lane] != b[(size_t) lane]) ? 1 : 0;
    });
    EXPECT_EQ (differing, 0);
}

TEST (FastMath, ExpIsWithinTwoUlpsOnTheRangeTanhUses)
{
    ErrorBound fast;
    std::vector<float> x;
    for (double v = 0.0; v <= 20.0; v += 1.0e-4)
        x.push_back ((float) v);
    forEachLane (x, [&] (V v, const float* arg) {
        const auto e = lanesOf (expNonNegative (v));
        for (int lane = 0; lane < width; ++lane)
            fast.add (e[(size_t) lane], std::exp ((double) arg[lane]));
    });
    std::printf ("[ fastmath  ] exp: max rel error %.3g\n", fast.relative);
    // Only the relative error is judged: near e^20, about 4.85e8, neighbouring floats are already
    // 32 apart.
    EXPECT_LT (fast.relative, 2.0 * std::numeric_limits<float>::epsilon());
}

// The reverb's modulation phase runs from 0 to just above 2 pi.
TEST (FastMath, SinCosAreWithinOneMillionthOverThePhaseRange)
{
    ErrorBound sine, cosine;
    std::vector<float> x;
    for (double v = 0.0; v <= 6.2832; v += 1.0e-5)
        x.push_back ((float) v);
    forEachLane (x, [&] (V v, const float* arg) {
        V sv, cv;
        sinCos (v, sv, cv);
        const auto s = lanesOf (sv), c = lanesOf (cv);
        for (int lane = 0; lane < width; ++lane)
        {
            sine.add (s[(size_t) lane], std::sin ((double) arg[lane]));
            cosine.add (c[(size_t) lane], std::cos ((double) arg[lane]));
        }
    });
    std::printf ("[ fastmath  ] sin: max abs error %.3g, cos: %.3g\n", sine.absolute, cosine.absolute);
    // Sine and cosine cross zero inside the range, where a relative error would grow without
    // meaning, so the limit is absolute.
    EXPECT_LT (sine.absolute, 1.5e-7);
    EXPECT_LT (cosine.absolute, 1.5e-7);
}
