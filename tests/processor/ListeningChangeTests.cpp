// Changes during playback heard from outside: a tone (or a chord of harmonics of one fundamental)
// plays through the processor in host-sized blocks while Time, the tempo, the program, the
// pre-delay or the room size changes. What lands off the input's pitch is measured as
// OffPitchMeasure.h describes and held to its bound against the same input held at the new (or the
// old) setting from the start; a burst played 200 ms after a change of delay time must come back
// after the new delay time, as it does with the new setting from the start. One table, at 64, 512
// and 4096 frames; the program pairs play the chord, the other rows the tone.

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include "ListeningSupport.h"
#include "OffPitchMeasure.h"
#include "ProcessorTestHelpers.h"
#include "processor/FactoryPrograms.h"
#include "processor/ParameterIds.h"

using namespace quarrick;
using namespace quarrick::listening;
namespace pitch = quarrick::test::pitch;

namespace
{
constexpr double rate = 48000.0;
constexpr double longestAfter = 4.6; // rendered after the change at most: a 2 Bars echo and its reverb
constexpr double burstAfter = 0.2;   // the timing burst, after the change
constexpr double allowedLagMs = 2.0;
// A tempo ramp glides: each repeat bends by the ramp's rate once more (31 cents for 120 to 140 BPM
// over 4 s, so the fourth repeat by 124), and at 4096 frames the glide moves in steps, one a block.
// The bent repeats may hold off-pitch energy up to 24 dB under the tone.
constexpr double glideCeilingDb = -36.0;
constexpr int dubTechno = 3;
constexpr float timeSteps = 8.0f; // "delaySync" runs 0 ... 8

double divisionSeconds (int division, double bpm)
{
    static constexpr double wholeNotes[] = { 0.015625, 0.03125, 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0 };
    return 240.0 / bpm * wholeNotes[division];
}

/** Where the row's settings stand for a block that starts t seconds after the first change
    (negative: before it). Writes only what differs, as a host does. */
using Settings = std::function<void (QuarrickSpaceAudioProcessor&, double t)>;

/** When a change comes: once the line holds the tone for longer than the old and the new delay
    time, so that both read what a session would hold (and at 1 s at the earliest, for the reverb). */
double changeAfter (double oldEchoSeconds, double newEchoSeconds)
{
    return std::max (1.0, std::max (oldEchoSeconds, newEchoSeconds) + 0.5);
}

struct Row
{
    juce::String name;
    Settings settings;
    double changeAt = 1.0; // seconds into the render
    std::function<double (double t)> bpm = [] (double) { return 120.0; };
    double lastChange = 0.0;     // after the first
    int echoProgram = dubTechno; // whose delay, feedback and pre-delay the echoes take after the change
    double echoSeconds = 0.0;    // 0: nothing echoes the change
    double sizeAfter = -1.0;     // the room size after the change; -1: echoProgram's
    bool chord = false;
    bool timing = false;           // also play the burst
    bool againstUnchanged = false; // print the figure against the same run without the change
    bool glides = false;           // a ramp: held to glideCeilingDb, not to the change's ceiling
};

void setIfDifferent (QuarrickSpaceAudioProcessor& p, const char* id, float plain)
{
    if (std::abs (test::plainValue (p, id) - plain) > 1.0e-6f)
        test::setPlain (p, id, plain);
}

void programIfDifferent (QuarrickSpaceAudioProcessor& p, int program)
{
    if (p.getCurrentProgramName() != factoryPrograms[(size_t) program].name)
        p.setCurrentProgram (program);
}

double echoSecondsOf (int program, double bpm = 120.0)
{
    const auto& fp = factoryPrograms[(size_t) program];
    return fp.delayMix > 0.0f ? divisionSeconds (fp.delaySync, bpm) : 0.0;
}

Row timeRow (int from, int to)
{
    const auto names = QuarrickSpaceAudioProcessor().parameters.getParameter (ids::delaySync)->getAllValueStrings();
    Row r { "Time " + names[from] + " to " + names[to], [from, to] (QuarrickSpaceAudioProcessor& p, double t) {
               programIfDifferent (p, dubTechno);
               setIfDifferent (p, ids::delaySync, (float) (t < 0.0 ? from : to));
           } };
    r.changeAt = changeAfter (divisionSeconds (from, 120.0), divisionSeconds (to, 120.0));
    r.echoSeconds = divisionSeconds (to, 120.0);
    r.timing = true;
    return r;
}

Row programRow (int from, int to)
{
    Row r { juce::String (factoryPrograms[(size_t) from].name) + " to " + factoryPrograms[(size_t) to].name,
            [from, to] (QuarrickSpaceAudioProcessor& p, double t) { programIfDifferent (p, t < 0.0 ? from : to); } };
    r.changeAt = changeAfter (echoSecondsOf (from), echoSecondsOf (to));
    r.echoProgram = to;
    r.echoSeconds = echoSecondsOf (to);
    r.chord = true;
    return r;
}

Row tempoRow (const juce::String& name, std::function<double (double)> bpm, double lastChange, double newBpm)
{
    Row r { name, [] (QuarrickSpaceAudioProcessor& p, double) { programIfDifferent (p, dubTechno); } };
    r.changeAt = changeAfter (divisionSeconds (4, bpm (-1.0)), divisionSeconds (4, newBpm));
    r.bpm = std::move (bpm);
    r.lastChange = lastChange;
    r.echoSeconds = divisionSeconds (4, newBpm);
    r.timing = lastChange == 0.0;
    r.glides = lastChange > 0.0;
    return r;
}

/** One parameter on a program, stepped (sweep 0), dragged in a straight line, or stepped between
    two values every block (everyBlock, for `sweep` seconds, ending on `to`). */
Row parameterRow (const juce::String& name, int program, const char* id, float from, float to, double sweep = 0.0,
                  bool everyBlock = false)
{
    auto alternate = std::make_shared<bool> (false);
    Row r { name, [=] (QuarrickSpaceAudioProcessor& p, double t) {
               programIfDifferent (p, program);
               float value = from;
               if (t >= sweep)
                   value = to;
               else if (t >= 0.0 && everyBlock)
                   value = (*alternate = ! *alternate) ? to : from;
               else if (t >= 0.0)
                   value = from + (to - from) * (float) (t / sweep);
               if (std::string (id) == ids::delaySync)
                   value = std::round (value);
               setIfDifferent (p, id, value);
           } };
    r.echoProgram = program;
    if (std::string (id) == ids::size)
        r.sizeAfter = to;
    r.changeAt = std::string (id) == ids::delaySync ? changeAfter (divisionSeconds ((int) from, 120.0), divisionSeconds ((int) to, 120.0))
                                                    : changeAfter (echoSecondsOf (program), 0.0);
    r.lastChange = sweep;
    r.echoSeconds = std::string (id) == ids::delaySync ? divisionSeconds ((int) to, 120.0) : echoSecondsOf (program);
    return r;
}

/** Three Time changes 10 ms apart: 1/4 to 1/8 to 1/2 to 1 Bar. */
Row threeChangesRow()
{
    Row r { "Time 1/4, 1/8, 1/2, 1 Bar 10 ms apart", [] (QuarrickSpaceAudioProcessor& p, double t) {
               programIfDifferent (p, dubTechno);
               setIfDifferent (p, ids::delaySync, t < 0.0 ? 4.0f : t < 0.01 ? 3.0f
                                                               : t < 0.02   ? 5.0f
                                                                            : 6.0f);
           } };
    r.changeAt = changeAfter (divisionSeconds (4, 120.0), divisionSeconds (6, 120.0));
    r.lastChange = 0.02;
    r.echoSeconds = divisionSeconds (6, 120.0);
    return r;
}

enum class Group
{
    time,     // every pair of Time divisions at 120 BPM
    programs, // every pair of factory programs
    others    // tempo, pre-delay, size, drags, steps every block, changes 10 ms apart, the issue's cases
};

/** Every row runs at 512 frames; at 64 and 4096 the Time and program pairs are those from and to
    one of each (1/4 for Time, "Default" for programs) and every other row. */
std::vector<Row> table (Group group, int blockSize)
{
    const bool all = blockSize == 512;
    std::vector<Row> rows;
    if (group == Group::time)
    {
        for (int from = 0; from <= 8; ++from)
            for (int to = 0; to <= 8; ++to)
                if (from != to && (all || from == 4 || to == 4))
                    rows.push_back (timeRow (from, to));
        return rows;
    }

    if (group == Group::programs)
    {
        for (int from = 0; from < 8; ++from)
            for (int to = 0; to < 8; ++to)
                if (from != to && (all || from == 0 || to == 0))
                    rows.push_back (programRow (from, to));
        return rows;
    }

    rows.push_back (tempoRow (
        "tempo 120 to 60 BPM", [] (double t) { return t < 0.0 ? 120.0 : 60.0; }, 0.0, 60.0));
    rows.push_back (tempoRow (
        "tempo 60 to 180 BPM", [] (double t) { return t < 0.0 ? 60.0 : 180.0; }, 0.0, 180.0));
    rows.push_back (tempoRow (
        "tempo ramp 120 to 140 BPM over 4 s", [] (double t) { return 120.0 + 20.0 * juce::jlimit (0.0, 1.0, t / 4.0); },
        4.0, 140.0));
    rows.push_back (parameterRow ("Pre-Delay 0 to 150 ms", 0, ids::preDelay, 0.0f, 150.0f));
    rows.push_back (parameterRow ("Pre-Delay 150 to 0 ms", 0, ids::preDelay, 150.0f, 0.0f));
    rows.push_back (parameterRow ("Room Size 0 to 100 %", 0, ids::size, 0.0f, 1.0f));
    rows.push_back (parameterRow ("Room Size 100 to 0 %", 0, ids::size, 1.0f, 0.0f));
    rows.push_back (parameterRow ("Time dragged 1/64 to 4 Bars in 0.5 s", dubTechno, ids::delaySync, 0.0f, timeSteps, 0.5));
    rows.push_back (parameterRow ("Room Size dragged 0 to 100 % in 0.5 s", 0, ids::size, 0.0f, 1.0f, 0.5));
    rows.push_back (parameterRow ("Pre-Delay dragged 0 to 150 ms in 0.5 s", 0, ids::preDelay, 0.0f, 150.0f, 0.5));
    rows.push_back (parameterRow ("Time 1/8 and 1/4 every block for 1 s", dubTechno, ids::delaySync, 3.0f, 4.0f, 1.0, true));
    rows.push_back (parameterRow ("Room Size 30 and 90 % every block for 1 s", 0, ids::size, 0.3f, 0.9f, 1.0, true));
    rows.push_back (threeChangesRow());

    // The issue's own cases, also measured against the same run without the change.
    if (all)
    {
        auto issueRow = [] (Row r) {
            r.changeAt = 1.5;
            r.againstUnchanged = true;
            r.chord = false;
            return r;
        };
        rows.push_back (issueRow (timeRow (4, 2)));
        rows.push_back (issueRow (timeRow (4, 6)));
        rows.push_back (issueRow (timeRow (4, 7)));
        rows.push_back (issueRow (programRow (0, 7)));
        rows.push_back (issueRow (parameterRow ("Room Size 10 to 100 %", 0, ids::size, 0.1f, 1.0f)));
    }
    return rows;
}

enum class Run
{
    changing,
    unchanged,
    reference
};

Rendering renderRow (const Row& row, double seconds, int blockSize, Run run, bool withBurst)
{
    const double changeAt = row.changeAt;
    const auto when = [run, changeAt] (double t) { return run == Run::changing ? t : run == Run::unchanged ? -changeAt
                                                                                                           : 1.0e9; };
    auto input = pitch::harmonicTone (rate, (int) std::ceil (seconds * rate), row.chord);
    if (withBurst)
    {
        const auto burst = toneBurst (rate, 0.02, 0.25f);
        for (int ch = 0; ch < 2; ++ch)
            input.addFrom (ch, (int) ((changeAt + burstAfter) * rate), burst, ch, 0, burst.getNumSamples());
    }

    // The reference is set before the processor is prepared: nothing glides there.
    QuarrickSpaceAudioProcessor p;
    row.settings (p, when (-changeAt));
    return render (
        p, input, input.getNumSamples(), rate, row.bpm (when (-changeAt)), BlockSchedule::fixed (blockSize),
        [&] (juce::AudioProcessor&, juce::int64 frame) { row.settings (p, when ((double) frame / rate - changeAt)); },
        [&] (juce::int64 frame) { return row.bpm (when ((double) frame / rate - changeAt)); });
}

juce::AudioBuffer<float> difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    auto d = a;
    for (int ch = 0; ch < 2; ++ch)
        d.addFrom (ch, 0, b, ch, 0, d.getNumSamples(), -1.0f);
    return d;
}

class ListeningChanges : public ::testing::TestWithParam<std::tuple<Group, int>>
{
};
const char* const groupNames[] = { "TimeDivisions", "Programs", "TempoPreDelaySizeAndSteps" };

void PrintTo (Group group, std::ostream* os) { *os << groupNames[(int) group]; }

std::string tableName (const ::testing::TestParamInfo<std::tuple<Group, int>>& info)
{
    return groupNames[(int) std::get<0> (info.param)] + std::string ("At") + std::to_string (std::get<1> (info.param)) + "Frames";
}

} // namespace

TEST_P (ListeningChanges, ChangesStayOnPitchAndEchoOnTime)
{
    const auto [group, blockSize] = GetParam();
    const auto startedMs = juce::Time::getMillisecondCounterHiRes();
    int failed = 0;
    const auto rows = table (group, blockSize);
    for (const auto& row : rows)
    {
        const auto& echo = factoryPrograms[(size_t) row.echoProgram];
        const double echoSeconds = row.echoSeconds;
        const double after = std::min (longestAfter, std::max (1.5, row.lastChange + echoSeconds + 0.6));
        const double changeAt = row.changeAt;
        const double seconds = changeAt + after;

        pitch::OffPitchMeter meter (rate, pitch::fundamentalOf (row.chord));
        const auto changing = renderRow (row, seconds, blockSize, Run::changing, false);
        const auto reference = renderRow (row, seconds, blockSize, Run::reference, false);
        const auto changedDb = meter.windowsDb (changing.output);
        const auto unchangedDb = meter.windowsDb (renderRow (row, seconds, blockSize, Run::unchanged, false).output);
        const auto referenceDb = pitch::louder (meter.windowsDb (reference.output), unchangedDb);

        pitch::ChangeTimes times;
        times.first = changeAt;
        times.last = changeAt + row.lastChange;
        times.echoSeconds = echoSeconds;
        times.echoOffset = echo.routing == 0 ? echo.preDelay * 0.001 : 0.0;
        times.feedback = echo.delayFeedback;
        times.reverbSeconds = pitch::reverbSeconds (row.sizeAfter >= 0.0 ? row.sizeAfter : echo.size);
        const auto v = pitch::judge (changedDb, referenceDb, meter, times);
        if (const auto* trace = std::getenv ("QUARRICK_OFF_PITCH_TRACE"); trace != nullptr && row.name == trace)
            for (int w = meter.windowOf (changeAt - 0.1); w < (int) changedDb.size(); ++w)
                std::printf ("%7.3f s after the change  %7.1f  reference %7.1f dBFS\n", meter.secondsOf (w) - changeAt, changedDb[(size_t) w],
                             referenceDb[(size_t) w]);

        juce::String line;
        line << juce::String (blockSize).paddedLeft (' ', 5) << " frames  " << row.name.paddedRight (' ', 44) << " change "
             << juce::String (v.changeDb, 1).paddedLeft (' ', 6) << " dBFS, worst "
             << juce::String (std::max (v.worstExcessDb, v.worstEchoExcessDb) + pitch::allowedDb, 1).paddedLeft (' ', 6)
             << " dB over the reference at " << juce::String (v.worstAt - changeAt, 2) << " s";

        if (row.againstUnchanged)
        {
            line << ", " << juce::String (pitch::energyRatioDb (changedDb, unchangedDb, meter.windowOf (changeAt + 0.06), (int) changedDb.size()), 1)
                 << " dB against no change";
        }

        // The burst's echo, alone: the run with the burst minus the run without it.
        double lagMs = 0.0, match = 1.0;
        const double echoAt = changeAt + burstAfter + echoSeconds + times.echoOffset;
        const bool timed = row.timing && echoAt + 0.05 < seconds;
        if (timed)
        {
            const auto heard = difference (renderRow (row, seconds, blockSize, Run::changing, true).output, changing.output);
            const auto expected = difference (renderRow (row, seconds, blockSize, Run::reference, true).output, reference.output);
            const auto [lag, m] = pitch::echoLag (heard, expected, (int) ((echoAt - 0.005) * rate), (int) ((echoAt + 0.025) * rate),
                                                  (int) (0.01 * rate));
            lagMs = 1000.0 * lag / rate;
            match = m;
            line << ", burst echo " << juce::String (lagMs, 2) << " ms off (match " << juce::String (match, 2) << ")";
        }
        std::printf ("[ off-pitch ] %s\n", line.toRawUTF8());

        const bool ok = v.ok (row.glides ? glideCeilingDb : pitch::changeCeilingDb) && (! timed || (std::abs (lagMs) <= allowedLagMs && match >= 0.7));
        EXPECT_TRUE (ok) << line;
        failed += ok ? 0 : 1;
    }
    std::printf ("[ off-pitch ] %5d frames: %d of %zu rows within the bound, %.1f s\n", blockSize, (int) rows.size() - failed, rows.size(),
                 (juce::Time::getMillisecondCounterHiRes() - startedMs) / 1000.0);
}

INSTANTIATE_TEST_SUITE_P (Table, ListeningChanges,
                          ::testing::Combine (::testing::Values (Group::time, Group::programs, Group::others), ::testing::Values (64, 512, 4096)),
                          tableName);
