// Listening for clicks in the whole plug-in: a step and a 100 ms sweep of every parameter, a program
// change and the host's bypass, on "Dub Techno", at 64, 512 and 4096 frames, measured as
// ClickMeasure.h describes (what lands above 8 kHz against the runs without the move).
#include <gtest/gtest.h>
#include <cstdio>
#include "ClickMeasure.h"
#include "ProcessorTestHelpers.h"
#include "processor/ParameterIds.h"

using namespace quarrick;
namespace clicks = quarrick::test::clicks;

namespace
{
constexpr double rate = 48000.0;
constexpr int dubTechno = 3;
using clicks::allowedExcessDb, clicks::bypassLimitDb, clicks::allowedProgramExcessDb;

// One row of the table: the move runs in a straight line from `from` to `to` in the parameter's
// own units, and each row is tried both as a step and as a sweep.
struct ParameterMove
{
    const char* id;
    float from, to; // plain values
};

// From "Dub Techno"'s own value, or near it, to far away.
constexpr ParameterMove parameterMoves[] = {
    { ids::wet, 0.48f, 1.0f },
    { ids::drive, 0.35f, 1.0f },
    { ids::width, 0.75f, 0.0f },
    { ids::delaySync, 4.0f, 2.0f },
    { ids::delayFeedback, 0.72f, 0.2f },
    { ids::delayMix, 0.45f, 1.0f },
    { ids::lowcut, 90.0f, 1000.0f },
    { ids::highcut, 3000.0f, 20000.0f },
    { ids::size, 0.78f, 0.3f },
    { ids::damp, 0.6f, 0.0f },
    { ids::routing, 0.0f, 1.0f },
    { ids::pingPong, 1.0f, 0.0f },
    { ids::preDelay, 24.0f, 150.0f },
    { ids::ducking, 0.0f, 0.3f },
    { ids::killDry, 0.0f, 1.0f },
};

/** A processor on "Dub Techno", prepared as a host would for this block size. */
std::shared_ptr<QuarrickSpaceAudioProcessor> preparedProcessor (int blockSize)
{
    auto p = std::make_shared<QuarrickSpaceAudioProcessor>();
    // The program is chosen before prepareToPlay, so the processor is prepared with these settings
    // already in place instead of meeting them as a change during playback.
    p->setCurrentProgram (dubTechno);
    p->setRateAndBufferSizeDetails (rate, blockSize);
    p->prepareToPlay (rate, blockSize);
    return p;
}

// Wraps a fresh processor as two functions, one that moves it and one that processes a block. Both
// capture the shared pointer, so the processor lives as long as either of them. `bypassed` is
// shared with the caller, who may flip it between blocks; left empty, every block takes the normal
// path.
clicks::Subject processorSubject (int blockSize, const std::function<void (QuarrickSpaceAudioProcessor&, double)>& move,
                                  const std::shared_ptr<bool>& bypassed = {})
{
    auto p = preparedProcessor (blockSize);
    auto midi = std::make_shared<juce::MidiBuffer>();
    return { [p, move] (double where) { move (*p, where); },
             [p, midi, bypassed] (juce::AudioBuffer<float>& b) {
                 // As the plug-in wrappers do when the host's own bypass parameter is on.
                 if (bypassed != nullptr && *bypassed)
                     p->processBlockBypassed (b, *midi);
                 else
                     p->processBlock (b, *midi);
             } };
}

class ListeningClicks : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (ListeningClicks, NoParameterStepOrSweepClicks)
{
    const int blockSize = GetParam();
    const auto input = clicks::toneAndNoise (rate, (int) (1.6 * rate));
    for (const auto& m : parameterMoves)
        for (const double sweep : { 0.0, 0.1 })
        {
            // `where` is the position along the move: 0 gives `from`, 1 gives `to`. For the
            // pre-delay, 0.5 gives 24 + 126 * 0.5 = 87 before conversion to the host's 0 to 1
            // range.
            const auto move = [m] (QuarrickSpaceAudioProcessor& p, double where) {
                auto* param = p.parameters.getParameter (m.id);
                const auto value = param->convertTo0to1 (m.from + (m.to - m.from) * (float) where);
                // Compared in the normalised range, so a position that changes nothing sends no
                // notification.
                if (std::abs (param->getValue() - value) > 1.0e-7f)
                    param->setValueNotifyingHost (value);
            };
            // The last argument is a factory, not a subject: each call builds a new processor, so
            // no tail or parameter value carries over from one run to another.
            const auto f = clicks::measureMove (input, rate, blockSize, { 1.2, sweep }, [&] { return processorSubject (blockSize, move); });
            std::printf ("[ clicks    ] %5d frames  %-14s %-6s %7.1f / %7.1f dBFS above 8 kHz\n", blockSize, m.id,
                         sweep > 0.0 ? "sweep" : "step", f.burstDb, f.steadyDb);
            EXPECT_LE (f.excessDb(), allowedExcessDb) << m.id << (sweep > 0.0 ? " swept" : " stepped");
        }
}

TEST_P (ListeningClicks, NoProgramChangeClicks)
{
    const int blockSize = GetParam();
    const auto input = clicks::toneAndNoise (rate, (int) (1.6 * rate));
    for (const int to : { 0, 7, 4 })
    {
        const auto move = [to] (QuarrickSpaceAudioProcessor& p, double where) {
            // A program cannot be swept, so the old one holds until the move is complete.
            const int program = where >= 1.0 ? to : dubTechno;
            if (p.getCurrentProgram() != program)
                p.setCurrentProgram (program);
        };
        const auto f = clicks::measureMove (input, rate, blockSize, { 1.2, 0.0 }, [&] { return processorSubject (blockSize, move); });
        std::printf ("[ clicks    ] %5d frames  Dub Techno to %-15s %7.1f / %7.1f, settled %7.1f dBFS above 8 kHz\n", blockSize,
                     QuarrickSpaceAudioProcessor::getFactoryProgramNames()[to].toRawUTF8(), f.burstDb, f.steadyDb, f.settledDb);
        // Held to the settled level, unlike the parameter moves: the new program may have a
        // different level above 8 kHz of its own, which is not a click.
        EXPECT_LE (f.excessOverSettledDb(), allowedProgramExcessDb) << "to program " << to;
    }
}

// On at 1.2 s, off at 1.4 s, on the tone; then, with the tone stopping at 1.0 s, what sounds after a
// bypass from 1.2 to 1.6 s against never bypassed.
TEST_P (ListeningClicks, BypassCrossfadesAndBringsBackNothingStale)
{
    const int blockSize = GetParam();
    // Renders the signal through a new processor that is bypassed from onAt up to, but not
    // including, offAt. The move does nothing and is not called; only the flag changes.
    const auto render = [&] (const juce::AudioBuffer<float>& signal, double onAt, double offAt) {
        auto bypassed = std::make_shared<bool> (false);
        auto subject = processorSubject (
            blockSize, [] (QuarrickSpaceAudioProcessor&, double) {}, bypassed);
        return clicks::renderInBlocks (
            signal, blockSize, [&] (int start) {
                // The flag is decided once a block, from the block's start. At 4096 frames, 1.2 s
                // takes effect at frame 61440 (1.28 s) and 1.4 s at frame 69632 (about 1.45 s), so
                // the windows measured below must reach past those points.
                const auto t = start / rate;
                *bypassed = t >= onAt && t < offAt;
            },
            subject.process);
    };

    const auto tone = clicks::toneAndNoise (rate, (int) (1.6 * rate));
    const auto switched = clicks::highBandWindowsDb (render (tone, 1.2, 1.4), rate);
    const auto onDb = clicks::loudestWindowDb (switched, 1.2, 1.3);
    const auto offDb = clicks::loudestWindowDb (switched, 1.4, 1.55);

    const int total = (int) (2.6 * rate);
    auto stopping = clicks::toneAndNoise (rate, total);
    const int stop = (int) (1.0 * rate), fade = (int) (0.05 * rate);
    // A half cosine takes the tone from full level at 1.0 s through half at 1.025 s to silence at
    // 1.05 s, since a hard stop would itself put energy above 8 kHz.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = stop; i < total; ++i)
            stopping.setSample (ch, i, i < stop + fade ? stopping.getSample (ch, i) * (float) (0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * (i - stop) / fade)) : 0.0f);
    // Measuring starts after processing has resumed at each block size: at 4096 frames the first
    // block past 1.6 s starts at about 1.62 s.
    const int from = (int) (1.65 * rate);
    const auto backDb = clicks::loudestLevelDb (render (stopping, 1.2, 1.6), from, total);
    // 10 s lies beyond the 2.6 s signal, so this run is never bypassed.
    const auto neverDb = clicks::loudestLevelDb (render (stopping, 10.0, 10.0), from, total);

    std::printf ("[ clicks    ] %5d frames  bypass on %7.1f, off %7.1f dBFS above 8 kHz; after it %6.1f dBFS, never bypassed %6.1f\n",
                 blockSize, onDb, offDb, backDb, neverDb);
    EXPECT_LT (onDb, bypassLimitDb);
    EXPECT_LT (offDb, bypassLimitDb);
    // The input has long been silent, so only tails remain. A tail frozen during the bypass and
    // released afterwards would come back louder than one that had kept decaying; 1 dB is the
    // margin.
    EXPECT_LT (backDb, neverDb + 1.0);
}

// The suffix gives names such as "64Frames"; GoogleTest requires them to be unique and without
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P (BlockSizes, ListeningClicks, ::testing::Values (64, 512, 4096),
                          [] (const auto& info) { return std::to_string (info.param) + "Frames"; });
