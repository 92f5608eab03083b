/*
 * Feeds known signals into a trace's sample history and checks what the analyser makes of them:
 * the spectrum in 256 bands, the level, and the held peaks that sink slowly. Samples go in through
 * append, and nothing in the spectrum moves until update is called, whose result tells whether the
 * picture changed. Further checks cover the FFT bins given to each band and the order of the
 * history. The last test runs the same chain through a real processor and its scope.
 */
#include <gtest/gtest.h>
#include "processor/PluginProcessor.h"
#include "ui/SpaceScope.h"

using quarrick::SpectrumAnalyser;
using quarrick::SpectrumTrace;

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// The phase starts at zero on each call, so two calls in a row would not join smoothly. The
// callers avoid this by writing a whole history at once.
void appendSine (SpectrumTrace& trace, double rate, float hz, int numSamples, float amplitude = 1.0f)
{
    std::vector<float> samples ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        samples[(size_t) i] = amplitude * std::sin (twoPi * hz * (float) i / (float) rate);
    trace.append (samples.data(), numSamples);
}

/** The band whose centre frequency lies nearest to hz on the log axis. */
int bandNearest (float hz)
{
    // The 256 bands span three decades, from 20 Hz at band 0 to 20 kHz at band 255. For 1000 Hz,
    // 255 * ln 50 / ln 1000 is 144.4, which gives band 144.
    return juce::roundToInt (255.0 * std::log (hz / 20.0) / std::log (1000.0));
}

// Band values run from 0 at the -72 dB floor to 1 at full scale, so 0.8 means -14.4 dB.
float toDb (float bandValue)
{
    return bandValue * 72.0f - 72.0f;
}
} // namespace

TEST (SpectrumAnalyser, FullScaleSineLightsItsBandAndLeavesDistantBandsLow)
{
    struct Case
    {
        double rate;
        float hz;
    };
    for (const auto c : { Case { 48000.0, 1000.0f }, Case { 44100.0, 440.0f }, Case { 96000.0, 5000.0f }, Case { 48000.0, 9375.0f } })
    {
        SCOPED_TRACE (juce::String (c.hz) + " Hz at " + juce::String (c.rate));
        SpectrumAnalyser analyser;
        analyser.setSampleRate (c.rate);
        SpectrumTrace trace;
        // The history is filled completely, since leftover zeros would lower the reading and
        // spread the peak.
        appendSine (trace, c.rate, c.hz, SpectrumTrace::historySize);
        analyser.update (trace);

        const int band = bandNearest (c.hz);
        // Off-bin sines lose up to 1.42 dB to the Hann window's scalloping.
        EXPECT_GT (toDb (trace.spectrum[(size_t) band]), -1.6f);
        EXPECT_LT (toDb (trace.spectrum[(size_t) band]), 0.5f);
        // With a lone sine the overall level must agree with the band at its frequency.
        EXPECT_NEAR (trace.level, trace.spectrum[(size_t) band], 1.0e-6f);

        for (int i = 0; i < SpectrumTrace::numBands; ++i)
        {
            const double bandHz = SpectrumAnalyser::bandFrequencyHz (i);
            // Two octaves on either side of the sine are left out, because the window spreads its
            // energy into nearby bins. For 1000 Hz only bands below 250 Hz and above 4000 Hz are
            // checked.
            if (bandHz < c.hz / 4.0 || bandHz > c.hz * 4.0)
            {
                EXPECT_LT (toDb (trace.spectrum[(size_t) i]), -60.0f) << "band " << i;
            }
        }
    }
}

TEST (SpectrumAnalyser, HalfScaleSineReadsMinusSixDb)
{
    SpectrumAnalyser analyser;
    analyser.setSampleRate (48000.0);
    SpectrumTrace trace;
    // 1500 Hz sits exactly on bin 64, so no scalloping.
    appendSine (trace, 48000.0, 1500.0f, SpectrumTrace::historySize, 0.5f);
    analyser.update (trace);
    // Half the amplitude is 20 log10 (0.5) = -6.02 dB. The tolerance can be tight because the sine
    // falls exactly on a bin.
    EXPECT_NEAR (toDb (trace.level), -6.02f, 0.05f);
}

TEST (SpectrumAnalyser, SilenceReachesTheFloorAfterOneHistoryWhileTheHoldDecays)
{
    SpectrumAnalyser analyser;
    analyser.setSampleRate (48000.0);
    SpectrumTrace trace;
    appendSine (trace, 48000.0, 1000.0f, SpectrumTrace::historySize);
    analyser.update (trace);
    // This copy is taken before any silence arrives, so the final bound compares against the
    // undecayed peak.
    const auto peak = trace.held;

    const std::vector<float> silence (512, 0.0f);
    for (int tick = 1; tick <= 4; ++tick)
    {
        trace.append (silence.data(), (int) silence.size());
        analyser.update (trace);
    }
    // 4 x 512 = 2048 silent samples have replaced the whole history.
    for (auto v : trace.spectrum)
        ASSERT_EQ (v, 0.0f);
    EXPECT_EQ (trace.level, 0.0f);

    const int band = bandNearest (1000.0f);
    // The spectrum has dropped to zero at once, but the hold has lost only 3 percent per update:
    // four updates leave 0.97^4, about 0.885 of the peak.
    EXPECT_GT (trace.held[(size_t) band], 0.8f);
    for (int tick = 0; tick < 10; ++tick)
    {
        // The fresh spectrum is zero from here on, so each held value depends only on its own
        // previous value and must be compared with a copy taken before the update.
        const auto before = trace.held;
        trace.append (silence.data(), (int) silence.size());
        analyser.update (trace);
        for (size_t i = 0; i < before.size(); ++i)
        {
            // Held values that would drop below a fraction of a pixel settle on the floor.
            const float decayed = 0.97f * before[i];
            ASSERT_FLOAT_EQ (trace.held[i], decayed >= SpectrumAnalyser::heldFloor ? decayed : 0.0f) << i;
        }
    }
    // The hold has decayed during the four earlier updates as well, so this limit of ten decays
    // leaves room to spare.
    EXPECT_LT (trace.held[(size_t) band], peak[(size_t) band] * std::pow (0.97f, 10.0f) + 1.0e-6f);
}

TEST (SpectrumAnalyser, ReportsChangesUntilThePictureIsStill)
{
    SpectrumAnalyser analyser;
    SpectrumTrace trace;
    appendSine (trace, 48000.0, 1000.0f, SpectrumTrace::historySize);
    EXPECT_TRUE (analyser.update (trace));
    appendSine (trace, 48000.0, 1000.0f, SpectrumTrace::historySize, 0.25f);
    EXPECT_TRUE (analyser.update (trace));

    // No new samples: only the hold decays toward the fresh spectrum, then nothing changes any more.
    int ticks = 0;
    // The cap on the count turns a display that never settles into a failed check instead of an
    // endless loop.
    while (analyser.update (trace) && ticks < 1000)
        ++ticks;
    EXPECT_GT (ticks, 0);
    EXPECT_LT (ticks, 1000);
    // The hold stops exactly on the fresh spectrum and does not sink below it; only then can
    // update report that nothing changed.
    EXPECT_EQ (trace.held, trace.spectrum);
    EXPECT_FALSE (analyser.update (trace));

    // Silence: the hold falls to the floor within a few hundred ticks (about 8 s) and the display goes still.
    const std::vector<float> silence (SpectrumTrace::historySize, 0.0f);
    trace.append (silence.data(), (int) silence.size());
    ticks = 0;
    while (analyser.update (trace) && ticks < 1000)
        ++ticks;
    // Decay alone would not get there: 0.97^300 is still about 0.0001. The held values become
    // exactly zero because those under the held floor are set to it.
    EXPECT_LT (ticks, 300);
    for (auto v : trace.held)
        EXPECT_EQ (v, 0.0f);
}

TEST (SpectrumAnalyser, BandEdgeBins)
{
    struct Case
    {
        double rate;
        int band, lo, hi;
    };
    // Bins are 1/2048 of the sample rate wide, and a band's low bin is its frequency divided by
    // that width, rounded down and kept within 1 to 1023. At 48000 Hz, 20000 / 23.4375 = 853.3
    // gives 853. The high bin reaches the low bin of the next band, as with 254 and 255 at 44100
    // Hz; the last band has no next one and uses a single bin.
    const Case cases[] = {
        { 44100.0, 0, 1, 1 },       // 20 Hz: bin 1 is about 21.5 Hz
        { 44100.0, 255, 928, 928 }, // 20 kHz
        { 44100.0, 254, 903, 928 },
        { 48000.0, 255, 853, 853 },
        { 192000.0, 0, 1, 1 },
        { 192000.0, 255, 213, 213 },
        { 22050.0, 255, 1023, 1023 }, // above Nyquist: clamped to the last bin used
        { 8000.0, 200, 1023, 1023 },
    };
    for (const auto& c : cases)
    {
        SpectrumAnalyser analyser;
        analyser.setSampleRate (c.rate);
        EXPECT_EQ (analyser.getBandLowBin (c.band), c.lo) << c.rate << " Hz, band " << c.band;
        EXPECT_EQ (analyser.getBandHighBin (c.band), c.hi) << c.rate << " Hz, band " << c.band;
    }

    SpectrumAnalyser analyser;
    analyser.setSampleRate (44100.0);
    // No band may be empty or touch bin 0, even at the low end, where several bands share one bin.
    for (int band = 0; band < SpectrumAnalyser::numBands; ++band)
    {
        EXPECT_GE (analyser.getBandLowBin (band), 1);
        EXPECT_LE (analyser.getBandHighBin (band), SpectrumAnalyser::highestBin);
        EXPECT_LE (analyser.getBandLowBin (band), analyser.getBandHighBin (band));
    }

    // A rate that is not positive keeps the last valid one.
    analyser.setSampleRate (0.0);
    analyser.setSampleRate (-1.0);
    EXPECT_EQ (analyser.getSampleRate(), 44100.0);
    // The band edges must survive the rejected rates too, not just the stored rate.
    EXPECT_EQ (analyser.getBandLowBin (255), 928);
}

TEST (SpectrumAnalyser, HistoryKeepsTheNewestSamplesInOrderAndDropsNonFinite)
{
    SpectrumTrace trace;
    std::vector<float> ramp (3000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i;
    trace.append (ramp.data(), 1000);
    // New samples enter at the end and push older ones towards index 0. After 1000 samples the
    // first of them is at 2048 - 1000 = 1048, with the initial zeros still before it.
    EXPECT_EQ (trace.history[0], 0.0f);
    EXPECT_EQ (trace.history[2047], 999.0f);
    EXPECT_EQ (trace.history[1048], 0.0f);

    trace.append (ramp.data() + 1000, 2000);
    // Of the 3000 samples sent so far the last 2048 remain, so the oldest is number 3000 - 2048 =
    // 952.
    EXPECT_EQ (trace.history[0], 952.0f);
    EXPECT_EQ (trace.history[2047], 2999.0f);

    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.5f };
    trace.append (bad, 3);
    // A value that is not finite is stored as zero and keeps its place, so the samples around it
    // stay aligned in time.
    EXPECT_EQ (trace.history[2045], 0.0f);
    EXPECT_EQ (trace.history[2046], 0.0f);
    EXPECT_EQ (trace.history[2047], 0.5f);

    // A null pointer or a count of zero leaves the history as it was, without shifting it.
    trace.append (nullptr, 10);
    trace.append (ramp.data(), 0);
    EXPECT_EQ (trace.history[2047], 0.5f);
}

TEST (SpaceScope, TickReadsBothQueuesOfTheRunningProcessor)
{
    QuarrickSpaceAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    SpaceScope scope (processor);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // The sample counter runs on across the blocks, which keeps the sine free of jumps. Four
    // blocks of 512 fill one history of 2048.
    int t = 0;
    for (int block = 0; block < 4; ++block)
    {
        for (int i = 0; i < 512; ++i, ++t)
        {
            const float s = std::sin (twoPi * 440.0f * (float) t / 44100.0f);
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s);
        }
        processor.processBlock (buffer, midi);
    }
    // A single call takes in all four blocks; reading just the latest would leave the history
    // three quarters empty and the level too low.
    scope.analyseNewSamples();

    EXPECT_EQ (scope.getAnalyser().getSampleRate(), 44100.0);
    EXPECT_GT (toDb (scope.getInputLevel()), -1.6f);
    EXPECT_GT (toDb (scope.getInputTrace().spectrum[(size_t) bandNearest (440.0f)]), -1.6f);
    EXPECT_LT (toDb (scope.getInputTrace().spectrum[(size_t) bandNearest (8000.0f)]), -60.0f);
    // The output has been through the processor, so it is only required to lie above the floor.
    EXPECT_GT (scope.getOutputLevel(), 0.0f);

    // No new samples: the histories stay, the fresh spectra stay, the held ones follow them.
    const auto before = scope.getInputTrace().spectrum;
    // Analysing the unchanged history again must give the identical spectrum, so an idle tick adds
    // no silence.
    scope.analyseNewSamples();
    EXPECT_EQ (scope.getInputTrace().spectrum, before);
    processor.releaseResources();
}
