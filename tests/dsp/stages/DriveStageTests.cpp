#include <gtest/gtest.h>
#include "StageTestSignals.h"
#include "dsp/kernels/DriveShaper.h"
#include "dsp/stages/DriveStage.h"
#include "dsp/simd/Simd.h"

using namespace quarrick;
using namespace quarrick::test;

namespace
{
constexpr double rate = 48000.0;

/** The small-signal gain of the waveshaper at drive d: slope of (tanh(g x + b) - tanh(b)) / (1 + 0.65 d) at 0. */
double smallSignalGain (double d)
{
    const double t = std::tanh (0.18 * d);
    return (1.0 - t * t) * (1.0 + 2.5 * d) / (1.0 + 0.65 * d);
}
} // namespace

// The drive reaches 3.5 x full scale plus its bias; beyond +-10 tanh is 1 in float anyway.
TEST (DriveStage, ShaperTanhIsWithinThreeUlpsOfTheStandardOne)
{
    std::vector<float> x;
    for (double v = -20.0; v <= 20.0; v += 1.0e-4)
        x.push_back ((float) v);
    for (double v = 1.0e-37; v < 1.0; v *= 1.01)
        x.insert (x.end(), { (float) v, (float) -v });
    x.insert (x.end(), { 0.0f, -0.0f, 1.0e30f, -1.0e30f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() });
    using V = simd::Floats<simd::Baseline>;
    while (x.size() % V::size != 0)
        x.push_back (0.0f);

    double absolute = 0.0, relative = 0.0;
    for (size_t i = 0; i < x.size(); i += V::size)
    {
        std::array<float, V::size> t;
        tanhViaExpm1 (V::load_unaligned (x.data() + i)).store_unaligned (t.data());
        for (size_t lane = 0; lane < V::size; ++lane)
        {
            const auto exact = std::tanh ((double) x[i + lane]);
            const auto error = std::abs ((double) t[lane] - exact);
            absolute = std::max (absolute, error);
            if (exact != 0.0)
                relative = std::max (relative, error / std::abs (exact));
            ASSERT_LE (std::abs (t[lane]), 1.0f) << x[i + lane];
            ASSERT_EQ (std::signbit (t[lane]), std::signbit (x[i + lane])) << x[i + lane];
            if (std::abs (x[i + lane]) >= 10.0f)
            {
                ASSERT_EQ (std::abs (t[lane]), 1.0f) << x[i + lane];
            }
        }
    }
    std::printf ("[ drive     ] shaper tanh: max abs error %.3g, max rel error %.3g\n", absolute, relative);
    EXPECT_LT (absolute, 1.2e-7);
    EXPECT_LT (relative, 3.0 * std::numeric_limits<float>::epsilon());

    // Silence stays silence at every drive: the offset is the same function at the bias.
    for (const float d : { 0.0f, 0.37f, 1.0f })
        EXPECT_EQ (DriveShaper::forDrive (d) (V (0.0f)).get (0), 0.0f) << d;
}

TEST (DriveStage, AtZeroDriveIsTanhWithUnitySmallSignalGain)
{
    constexpr int n = 9600;
    DriveStage drive;
    drive.prepare (rate, n);
    drive.snapDrive (0.0f);

    const auto input = makeSine (2, n, 1000.0, rate, 1.0f);
    auto loud = input;
    drive.process (loud, 2, n);

    // Full scale comes out rounded like tanh, not clipped flat: compare with tanh(x) shifted by the filters' delay.
    const int latency = drive.getLatencySamples();
    double maxError = 0.0;
    for (int i = 2000; i < n - latency; ++i)
        maxError = std::max (maxError, (double) std::abs (loud.getSample (0, i + latency) - std::tanh (input.getSample (0, i))));
    EXPECT_LT (maxError, 0.02);
    EXPECT_NEAR (peak (loud.getReadPointer (0), 2000, n), std::tanh (1.0), 0.01);
    EXPECT_NEAR (peak (loud.getReadPointer (1), 2000, n), std::tanh (1.0), 0.01);

    drive.reset();
    const auto quietInput = makeSine (2, n, 1000.0, rate, 0.01f); // -40 dBFS
    auto quiet = quietInput;
    drive.process (quiet, 2, n);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (gainDb (rms (quiet.getReadPointer (ch), 2000, n), rms (quietInput.getReadPointer (ch), 2000, n)), 0.0, 0.02);
}

TEST (DriveStage, EachResetBlockTakesTheDriveSetLastAsIfFromTheStart)
{
    // A stage that has already run at other drives (at rest, after a ramp, set to -0) must shape a
    // block exactly as a new stage set straight to the last drive does.
    constexpr int n = 256;
    const auto input = makeNoise (2, n, 7);
    for (const float last : { 0.8f, 0.0f, 0.3f })
    {
        DriveStage used, fresh;
        used.prepare (rate, n);
        fresh.prepare (rate, n);
        for (const float earlier : { 0.3f, -0.0f, 0.55f })
        {
            used.snapDrive (earlier);
            auto scratch = input;
            used.process (scratch, 2, n);
            used.setDrive (earlier + 0.1f);
            used.process (scratch, 2, n);
        }
        used.reset();
        used.snapDrive (last);
        fresh.snapDrive (last);
        auto a = input, b = input;
        used.process (a, 2, n);
        fresh.process (b, 2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << last << " ch " << ch << " at " << i;
    }
}

TEST (DriveStage, ConstantInputDecaysWithTenHertzCorner)
{
    constexpr int n = 48000;
    DriveStage drive;
    drive.prepare (rate, n);
    drive.snapDrive (0.5f); // the bias adds its own offset on top of the input's

    juce::AudioBuffer<float> buffer (2, n);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), ch == 0 ? 0.5f : -0.3f, n);
    drive.process (buffer, 2, n);

    // A one-pole DC blocker decays by e every 1 / (2 pi 10 Hz).
    const int tau = juce::roundToInt (rate / (2.0 * pi * 10.0));
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* out = buffer.getReadPointer (ch);
        const double early = out[tau], later = out[3 * tau];
        EXPECT_GT (std::abs (early), 0.05);
        EXPECT_NEAR (later / early, std::exp (-2.0), 0.01);
        EXPECT_LT (peak (out, n - 1000, n), 1.0e-6f);
    }
}

TEST (DriveStage, DriveRampsSampleBySampleToFullAfterTwentyMs)
{
    constexpr int blockSize = 240; // 5 ms: the 20 ms ramp spans four blocks
    constexpr int numBlocks = 8, rampSamples = 960;
    DriveStage drive;
    drive.prepare (rate, blockSize);
    drive.snapDrive (0.0f);

    // A small sine measures the waveshaper's slope, which grows with the drive.
    auto buffer = makeSine (1, blockSize * numBlocks, 1000.0, rate, 0.001f);
    const auto input = buffer;
    drive.setDrive (1.0f);

    juce::AudioBuffer<float> block (1, blockSize);
    for (int b = 0; b < numBlocks; ++b)
    {
        block.copyFrom (0, 0, buffer, 0, b * blockSize, blockSize);
        drive.process (block, 1, blockSize);
        buffer.copyFrom (0, b * blockSize, block, 0, 0, blockSize);
    }

    // One-cycle windows follow the ramp within them, block edges or not.
    const int latency = drive.getLatencySamples();
    for (int start = 48; start + 48 <= blockSize * numBlocks - latency; start += 96)
    {
        const double middle = start + 24.0;
        const double expected = smallSignalGain (std::min (1.0, middle / rampSamples));
        const double measured = rms (buffer.getReadPointer (0), start + latency, start + latency + 48) / rms (input.getReadPointer (0), start, start + 48);
        EXPECT_NEAR (measured / expected, 1.0, 0.02) << "sample " << start;
    }
}
