/*
 * Checks CutFilter by the signals it passes: sines give its gain in dB at chosen frequencies,
 * noise probes its stability, and a bit-for-bit comparison sets two forms of the chunk kernel
 * against each other. The gain figures come from sineGainDb, which resets the filters and runs
 * them in place on one buffer. In every test a filter is prepared for a sample rate before it gets
 * its cut-off. The last test goes past process() and drives copies of the lane state directly.
 */
#include <gtest/gtest.h>
#include "StageTestSignals.h"
#include "dsp/stages/CutFilter.h"

using namespace quarrick;
using namespace quarrick::test;
using FilterType = juce::dsp::StateVariableTPTFilterType;

namespace
{
/** Steady-state gain of the filters in series for a sine, over whole cycles after a settling time. */
double sineGainDb (std::initializer_list<CutFilter*> filters, double rate, double frequencyHz)
{
    // The period in whole samples. 1 kHz at 48 kHz gives 48, so 14400 samples settle and 2400 are
    // measured, fifty cycles. Where the true period is not whole (2.4 samples for 20 kHz at 48
    // kHz, rounded to 2), the window is still long enough to hold about a thousand cycles, so a
    // cut-off cycle hardly moves the RMS.
    const int cycle = juce::roundToInt (rate / frequencyHz);
    const int settle = std::max ((int) (0.3 * rate), 4 * cycle);
    // Dividing and then multiplying by the cycle trims 0.05 s to whole cycles. For low tones the
    // floor of 20 cycles wins: 20 Hz at 48 kHz measures 48000 samples instead of 2400.
    const int window = std::max (20 * cycle, (int) (0.05 * rate) / cycle * cycle);
    const int n = settle + window;

    auto buffer = makeSine (1, n, frequencyHz, rate, 0.5f);
    const auto input = buffer;
    for (auto* f : filters)
    {
        // The reset lets a test measure the same filter repeatedly without the previous tone still
        // ringing in it. A second filter receives the first one's output, so their gains in dB add
        // up.
        f->reset();
        f->process (buffer, 1, n);
    }
    return gainDb (rms (buffer.getReadPointer (0), settle, n), rms (input.getReadPointer (0), settle, n));
}
} // namespace

TEST (CutFilter, ThreeDbDownAtTheCutoff)
{
    struct Case
    {
        FilterType type;
        double sampleRate;
        float cutoffHz;
    };
    // The cut-offs run from 1/2400 of the sample rate up to 20 kHz at 44.1 kHz, 91 percent of
    // Nyquist, where a digital filter designed without frequency prewarping would miss its corner.
    const Case cases[] = {
        { FilterType::highpass, 48000.0, 20.0f },
        { FilterType::highpass, 48000.0, 1000.0f },
        { FilterType::highpass, 8000.0, 1000.0f },
        { FilterType::highpass, 384000.0, 250.0f },
        { FilterType::lowpass, 48000.0, 1000.0f },
        { FilterType::lowpass, 48000.0, 20000.0f },
        { FilterType::lowpass, 44100.0, 20000.0f },
        { FilterType::lowpass, 384000.0, 20000.0f },
        { FilterType::lowpass, 22050.0, 5000.0f },
    };

    // Resonance 0.707: the response at the cut-off is 20 log10 (0.707).
    const double expectedDb = 20.0 * std::log10 (0.707);
    for (const auto& c : cases)
    {
        CutFilter filter (c.type);
        filter.prepare (c.sampleRate, 1 << 16);
        filter.setCutoffHz (c.cutoffHz);
        EXPECT_NEAR (sineGainDb ({ &filter }, c.sampleRate, c.cutoffHz), expectedDb, 0.05)
            << (c.type == FilterType::highpass ? "high-pass " : "low-pass ") << c.cutoffHz << " Hz at " << c.sampleRate;
    }
}

TEST (CutFilter, WidestSettingsPassOneKilohertz)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        CutFilter lowCut (FilterType::highpass), highCut (FilterType::lowpass);
        lowCut.prepare (rate, 1 << 16);
        highCut.prepare (rate, 1 << 16);
        lowCut.setCutoffHz (20.0f);
        highCut.setCutoffHz (20000.0f);
        EXPECT_NEAR (sineGainDb ({ &lowCut, &highCut }, rate, 1000.0), 0.0, 0.05) << rate;

        // Both at 1 kHz leave a narrow band: each filter takes 3 dB there.
        lowCut.setCutoffHz (1000.0f);
        highCut.setCutoffHz (1000.0f);
        EXPECT_NEAR (sineGainDb ({ &lowCut, &highCut }, rate, 1000.0), 2.0 * 20.0 * std::log10 (0.707), 0.1) << rate;
        // A decade away from the shared cut-off a two-pole slope gives about -40 dB, so -20 dB
        // leaves a wide margin and still proves that both sides of the band are cut.
        EXPECT_LT (sineGainDb ({ &lowCut, &highCut }, rate, 100.0), -20.0) << rate;
        EXPECT_LT (sineGainDb ({ &lowCut, &highCut }, rate, 10000.0), -20.0) << rate;
    }
}

TEST (CutFilter, TwentyKilohertzHighCutStaysStableAtEveryRate)
{
    // Below 40 kHz the cut-off would reach Nyquist; the filter must stay a working low-pass there.
    for (const double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 40000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 })
    {
        const int n = (int) (rate / 4);
        CutFilter filter (FilterType::lowpass);
        filter.prepare (rate, n);
        filter.setCutoffHz (20000.0f);

        auto noise = makeNoise (2, n, 3);
        filter.process (noise, 2, n);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* data = noise.getReadPointer (ch);
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (std::isfinite (data[i])) << rate << " Hz, sample " << i;
            EXPECT_LT (peak (data, 0, n), 3.0f) << rate;
            // The upper limit on the peak catches a filter that blows up, this lower one a filter
            // that has fallen silent. Measuring the second half leaves out the start-up.
            EXPECT_GT (rms (data, n / 2, n), 0.1) << rate;
        }
        // The probe tone stays at least 40 samples long per cycle, far below Nyquist: 200 Hz at 8
        // kHz, and 1 kHz from 40 kHz upwards.
        EXPECT_NEAR (sineGainDb ({ &filter }, rate, std::min (1000.0, rate / 40.0)), 0.0, 0.05) << rate;
    }
}

TEST (CutFilter, RepreparingAtAnotherRateKeepsTheCutoffInHertz)
{
    // At 32 kHz 20 kHz is out of reach; back at 48 kHz the full 20 kHz must return.
    CutFilter filter (FilterType::lowpass);
    filter.prepare (32000.0, 4096);
    filter.setCutoffHz (20000.0f);
    filter.prepare (48000.0, 1 << 16);
    // The same value is set again on purpose: a setter that skipped it as unchanged, while still
    // holding what it derived for 32 kHz, would fail here.
    filter.setCutoffHz (20000.0f);
    EXPECT_NEAR (sineGainDb ({ &filter }, 48000.0, 20000.0), 20.0 * std::log10 (0.707), 0.05);
}

TEST (CutFilter, BothStatesInOneRegisterGiveTheSameBits)
{
    // Sound, silences in both channels and in one, and chunks of odd lengths so that pairs cross
    // chunk ends; cut-offs with the two-sample jump on and (near Nyquist) off.
    constexpr int n = 6000;
    juce::Random random (24);
    std::vector<float> left (n), right (n);
    for (int i = 0; i < n; ++i)
    {
        const bool silent = (i / 700) % 3 == 2;
        left[(size_t) i] = silent ? 0.0f : random.nextFloat() - 0.5f;
        right[(size_t) i] = silent || (i / 450) % 4 == 1 ? 0.0f : random.nextFloat() - 0.5f;
    }
    const int chunks[] = { 1, 2, 3, 7, 64, 5, 33, 2, 1, 128 };

    for (const float cutoffHz : { 80.0f, 2000.0f, 20000.0f })
        for (const auto type : { FilterType::lowpass, FilterType::highpass })
        {
            CutFilter filter (type);
            filter.prepare (48000.0, 512);
            filter.setCutoffHz (cutoffHz);
            // Two separate copies of the state, so that neither run disturbs the other; both read
            // the same filter.pairs().
            auto twoRegisters = filter.lanes(), oneRegister = filter.lanes();
            std::vector<float> outTwo (2 * (size_t) n), outOne (2 * (size_t) n);
            // The start moves on by the full chunk length, while count below is clipped to what is
            // left of the 6000 samples.
            for (int start = 0, c = 0; start < n; start += chunks[c++ % std::size (chunks)])
            {
                const int count = std::min (chunks[c % std::size (chunks)], n - start);
                const auto in = [&] (int i) noexcept {
                    return CutFilterLanes::Floats { left[(size_t) (start + i)], right[(size_t) (start + i)], 0.0f, 0.0f };
                };
                // Binds an output vector and the chunk's start, and writes interleaved: frame 10
                // lands at 20 (left) and 21 (right). Lanes 2 and 3 carry no signal and are not
                // stored.
                const auto into = [start] (std::vector<float>& out) noexcept {
                    return [&out, start] (int i, CutFilterLanes::Floats y) noexcept {
                        out[2 * (size_t) (start + i)] = y.get (0);
                        out[2 * (size_t) (start + i) + 1] = y.get (1);
                    };
                };
                if (type == FilterType::lowpass)
                {
                    twoRegisters.processChunk<false, false, false> (filter.pairs(), count, 0, in, into (outTwo));
                    oneRegister.processChunk<false, false, true> (filter.pairs(), count, 0, in, into (outOne));
                }
                else
                {
                    twoRegisters.processChunk<true, false, false> (filter.pairs(), count, 0, in, into (outTwo));
                    oneRegister.processChunk<true, false, true> (filter.pairs(), count, 0, in, into (outOne));
                }
            }
            SCOPED_TRACE (cutoffHz);
            // Comparing bytes also tells -0 from +0, which a float comparison would let through.
            EXPECT_EQ (0, std::memcmp (outTwo.data(), outOne.data(), sizeof (float) * outTwo.size()));
            // Equal output is not enough: a difference left in the state would surface only in
            // later chunks.
            for (int lane = 0; lane < 4; ++lane)
            {
                EXPECT_EQ (twoRegisters.s1.get (lane), oneRegister.s1.get (lane));
                EXPECT_EQ (twoRegisters.s2.get (lane), oneRegister.s2.get (lane));
            }
            EXPECT_EQ (twoRegisters.pending, oneRegister.pending);
        }
}
