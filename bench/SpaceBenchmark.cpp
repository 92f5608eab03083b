// quarrick-bench: what the plug-in costs per stereo frame, per factory program, next to
// juce::dsp::Reverb on the same signal. Prints a table; asserts nothing.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>
#include "processor/FactoryPrograms.h"
#include "dsp/simd/Simd.h"
#include "processor/PluginProcessor.h"
#include "render/DemoSignal.h"
#include "BenchSupport.h"

namespace
{
using namespace quarrick::bench;

constexpr double benchRates[] = { 44100.0, 48000.0 };
// main compares --block with these two entries by index, so a third size needs adding to that
// check too.
constexpr int benchBlockSizes[] = { 64, 512 };

// main fills this by position for --quick, so the order of the fields matters: seconds, runs,
// warm-up.
struct Settings
{
    double seconds = 3.0;       // of audio per timed run
    int runs = 7;               // the median is reported
    double warmUpSeconds = 1.0; // fills the delay lines and the reverb before timing
};

/** Something to time: a block callback and the signal it is fed. */
struct Subject
{
    juce::String name;
    std::function<void (juce::AudioBuffer<float>&)> process;
    // Each subject has its own copy with its own position, so all of them hear the same stretch of
    // the demo in the same run.
    std::unique_ptr<LoopedSignal> signal;
    // One entry per run, in run order; the ratios depend on the same index meaning the same run in
    // every subject.
    std::vector<double> nsPerFrame {};
    double medianNsPerFrame = 0.0, medianRatio = 0.0;
};

/** Times every subject in turn, run after run, so that a busy moment of a shared machine falls on
    all of them alike. Each figure is the median of its runs; each ratio is the median of the
    per-run ratios to the first subject, the yardstick. */
void measure (std::vector<Subject>& subjects, double rate, int blockSize, const Settings& settings)
{
    // Rounds down to whole blocks but never below one: 3 s at 48 kHz in blocks of 512 is 281.25,
    // so 281 blocks.
    const auto blocksFor = [&] (double seconds) { return std::max (1, (int) (seconds * rate / blockSize)); };

    // Untimed, and it moves the signal on, so the first timed run starts where the warm-up
    // stopped.
    for (auto& s : subjects)
        for (int b = blocksFor (settings.warmUpSeconds); --b >= 0;)
            s.process (s.signal->next());

    const int blocks = blocksFor (settings.seconds);
    // The runs are the outer loop and the subjects the inner one. Swapped, a slow spell could fall
    // on one subject alone and the per-run ratios would no longer cancel it.
    for (int run = 0; run < settings.runs; ++run)
    {
        for (auto& s : subjects)
        {
            const auto start = std::chrono::steady_clock::now();
            for (int b = 0; b < blocks; ++b)
                s.process (s.signal->next());
            const auto ns = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
            // The cast comes before the product, so the frame count is worked out in double and
            // cannot overflow an int.
            s.nsPerFrame.push_back (ns / ((double) blocks * blockSize));
        }
    }

    for (auto& s : subjects)
    {
        std::vector<double> ratios;
        // Divides run by run, not median by median. If a slow moment doubles both the yardstick's
        // 50 ns and a subject's 100 ns, that run's ratio is still 2. The first subject's own ratio
        // is 1.
        for (size_t run = 0; run < s.nsPerFrame.size(); ++run)
            ratios.push_back (s.nsPerFrame[run] / subjects.front().nsPerFrame[run]);
        // median sorts a copy. Sorting nsPerFrame in place would break the pairing for the
        // subjects still to come, which divide by the first one's entries.
        s.medianRatio = median (ratios);
        s.medianNsPerFrame = median (s.nsPerFrame);
    }
}

/** Cost of a block while the engine sleeps on silence, in ns per block; -1 if it never fell asleep. */
double measureSleepingBlock (double rate, int blockSize, const Settings& settings)
{
    QuarrickSpaceAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> silence (2, blockSize);
    juce::MidiBuffer midi;
    // Feeds silence until the engine reports sleep, for at most 60 s of audio: 5625 blocks of 512
    // at 48 kHz. The limit ends the loop for an engine that stays awake.
    for (int b = 0; b < (int) (60.0 * rate / blockSize) && ! processor.isSleeping(); ++b)
    {
        // processBlock works in place, so the buffer is emptied again before each call to make
        // sure the input is silence.
        silence.clear();
        processor.processBlock (silence, midi);
    }
    // Without this, ordinary blocks would be reported as sleeping ones. The caller tests for a
    // negative value.
    if (! processor.isSleeping())
        return -1.0;

    std::vector<double> nsPerBlock;
    const int blocks = std::max (1, (int) (settings.seconds * rate / blockSize));
    for (int run = 0; run < settings.runs; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b)
        {
            // The clearing lies inside the timed loop, so its cost is part of the figure.
            silence.clear();
            processor.processBlock (silence, midi);
        }
        nsPerBlock.push_back (std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count() / blocks);
    }
    return median (nsPerBlock);
}

/** Per-block times around the moments that do extra work: falling asleep, waking, a program change. */
struct EventCosts
{
    std::vector<double> awakeNs;                    // ordinary blocks playing the demo
    std::vector<double> sleepNs, wakeNs, programNs; // per event, the dearest block around it
};

/** Plays cycles of demo signal, silence until the engine sleeps, a little more silence, then the
    signal again (which wakes it), with a program change every quarter second while it plays. */
EventCosts measureEvents (double rate, int blockSize, int cycles)
{
    using Clock = std::chrono::steady_clock;
    FixedTempo tempo;
    QuarrickSpaceAudioProcessor processor;
    processor.setPlayHead (&tempo);
    // The same program as the counter below starts from, so the first change really moves to
    // another one.
    processor.setCurrentProgram (1);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    LoopedSignal signal (quarrick::render::makeDemoSignal (rate), blockSize);
    juce::AudioBuffer<float> silence (2, blockSize);
    juce::MidiBuffer midi;
    EventCosts costs;
    // Times a single block, since an event's cost would vanish in an average over many. Each
    // figure therefore includes the clock reads.
    const auto timed = [&] (juce::AudioBuffer<float>& b) {
        const auto start = Clock::now();
        processor.processBlock (b, midi);
        return std::chrono::duration<double, std::nano> (Clock::now() - start).count();
    };
    const int around = 4; // blocks after an event that may still pay for it
    // A quarter second in whole blocks: at 48 kHz and 64 frames 187.5 becomes 187. It has to stay
    // above the number of blocks watched after an event, or no block would count as ordinary.
    const int changeEvery = std::max (1, (int) (0.25 * rate / blockSize));
    int program = 1;

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        // Playing, with program changes between blocks (as a host's message thread may make them).
        const int playing = (int) (1.5 * rate / blockSize);
        // Both start at zero in every cycle; a worst of zero means that no block has been charged
        // to that event yet.
        double worstAfterWake = 0.0, worstAfterChange = 0.0;
        for (int b = 0; b < playing; ++b)
        {
            // Block 0 is left out, so that a program change does not mix with the waking that the
            // same block may cause.
            const bool change = b > 0 && b % changeEvery == 0;
            if (change)
            {
                // A change is recorded only when the next one arrives, once all the blocks charged
                // to it have been seen. The first change of a cycle finds zero here and stores
                // nothing.
                if (worstAfterChange > 0.0)
                    costs.programNs.push_back (worstAfterChange);
                // Steps through 1 to 7 and back to 1, so program 0 is not used here: 1 gives 2,
                // and 7 gives 1.
                program = program % 7 + 1;
                processor.setCurrentProgram (program);
                worstAfterChange = 0.0;
            }
            const auto ns = timed (signal.next());
            // Sorts each block into one group. At 48 kHz with 64 frames, blocks 0 to 4 count
            // towards waking, 187 to 191 towards the first change, and 5 to 186 and 192 to 373 are
            // ordinary.
            if (b <= around)
                worstAfterWake = std::max (worstAfterWake, ns);
            else if (b % changeEvery <= around && b >= changeEvery)
                worstAfterChange = std::max (worstAfterChange, ns);
            else
                costs.awakeNs.push_back (ns);
        }
        // The first cycle starts from a freshly prepared engine, not from sleep, so its opening
        // blocks are no waking; they are kept out of the ordinary ones as well.
        if (cycle > 0)
            costs.wakeNs.push_back (worstAfterWake);

        // Silence until asleep, then a few sleeping blocks.
        double worstAroundSleep = 0.0;
        // Starts at -1 so that the block that brings sleep counts as 0. The loop then goes on for
        // four more sleeping blocks, five in all, and -1 at the end means that sleep never came.
        int afterSleep = -1;
        for (int b = 0; b < (int) (120.0 * rate / blockSize) && afterSleep < around; ++b)
        {
            silence.clear();
            const auto ns = timed (silence);
            // Asked after the block has run, so the block during which the engine falls asleep is
            // included. The silent blocks before it are timed but not kept.
            if (processor.isSleeping())
            {
                ++afterSleep;
                worstAroundSleep = std::max (worstAroundSleep, ns);
            }
        }
        if (afterSleep >= 0)
            costs.sleepNs.push_back (worstAroundSleep);
    }
    return costs;
}

void printEvents (double rate, int blockSize, int cycles)
{
    const auto costs = measureEvents (rate, blockSize, cycles);
    const auto medianAwake = median (costs.awakeNs);
    // The time the block lasts when played: 64 frames at 48 kHz give about 1.33 million ns, or
    // 1.33 ms.
    const auto budgetNs = 1.0e9 * blockSize / rate;
    // Prints one kind of event. The empty case must leave early, because median and max_element
    // both need at least one value to read.
    const auto row = [&] (const char* what, const std::vector<double>& ns) {
        if (ns.empty())
        {
            std::printf ("%-18s %6.1f %6d %10s\n", what, rate / 1000.0, blockSize, "none");
            return;
        }
        const auto worst = *std::max_element (ns.begin(), ns.end());
        std::printf ("%-18s %6.1f %6d %10.1f %10.1f %10.1f %9.1f %9.1f\n", what, rate / 1000.0, blockSize, medianAwake / 1000.0,
                     median (ns) / 1000.0, worst / 1000.0, worst / medianAwake, 100.0 * worst / budgetNs);
    };
    // Ordinary blocks: the "event" column is their 99.9th percentile, the worst what the machine
    // itself adds now and then (another process, an interrupt), to tell such stalls from events.
    auto sorted = costs.awakeNs;
    // Works on a sorted copy, from which both the percentile and the worst can be read. The index
    // is rounded down: with 1000 blocks, 0.999 x 999 gives 998, the last but one.
    std::sort (sorted.begin(), sorted.end());
    std::printf ("%-18s %6.1f %6d %10.1f %10.1f %10.1f %9.1f %9.1f\n", "ordinary block", rate / 1000.0, blockSize, medianAwake / 1000.0,
                 sorted[(size_t) (0.999 * (double) (sorted.size() - 1))] / 1000.0, sorted.back() / 1000.0, sorted.back() / medianAwake,
                 100.0 * sorted.back() / budgetNs);
    row ("falling asleep", costs.sleepNs);
    row ("waking", costs.wakeNs);
    row ("program change", costs.programNs);
    // Pushes the rows out as each rate finishes, so progress shows even when the output goes to a
    // pipe or a file.
    std::fflush (stdout);
}

void printRow (const Subject& s, double rate, int blockSize)
{
    // Cost per frame times frames per second is the work for one second of audio. 100 ns at 48 kHz
    // is 4.8 ms, so about 208 times real time, and 100 / 208 is 0.48 % of a core.
    const auto realTimeFactor = 1.0e9 / (s.medianNsPerFrame * rate);
    std::printf ("%-18s %6.1f %6d %10.1f %10.0f %8.2f %10.2f\n", s.name.toRawUTF8(), rate / 1000.0, blockSize,
                 s.medianNsPerFrame, realTimeFactor, 100.0 / realTimeFactor, s.medianRatio);
}

void measureConfiguration (double rate, int blockSize, const Settings& settings)
{
    // The processors and callbacks refer to this object and to the MIDI buffer, so both must live
    // until the measuring is over.
    FixedTempo tempo;
    juce::MidiBuffer midi;
    std::vector<Subject> subjects;

    juce::dsp::Reverb reverb; // default parameters: room 0.5, damping 0.5, wet 0.33, dry 0.4
    reverb.prepare ({ rate, (juce::uint32) blockSize, 2 });
    // Has to be pushed first: measure takes the front of the list as the yardstick for all ratios.
    subjects.push_back ({ "juce::dsp::Reverb",
                          [&reverb] (juce::AudioBuffer<float>& b) {
                              // The block only points into the buffer, so the reverb overwrites it
                              // in place, as the processors do.
                              juce::dsp::AudioBlock<float> block (b);
                              reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
                          },
                          std::make_unique<LoopedSignal> (quarrick::render::makeDemoSignal (rate), blockSize) });

    // Held by pointer because the callbacks keep references to the processors; the vector may move
    // its elements as it grows, but the processors themselves stay put.
    std::vector<std::unique_ptr<QuarrickSpaceAudioProcessor>> processors;
    for (size_t p = 0; p < quarrick::factoryPrograms.size(); ++p)
    {
        auto& processor = *processors.emplace_back (std::make_unique<QuarrickSpaceAudioProcessor>());
        processor.setPlayHead (&tempo);
        // Chosen before preparing, so the program is already set when playback starts and its
        // change is not part of the run.
        processor.setCurrentProgram ((int) p);
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        subjects.push_back ({ quarrick::factoryPrograms[p].name,
                              [&processor, &midi] (juce::AudioBuffer<float>& b) { processor.processBlock (b, midi); },
                              std::make_unique<LoopedSignal> (quarrick::render::makeDemoSignal (rate), blockSize) });
    }

    // "Default" once prepared at another size: the size change and its move run in the warm-up, so
    // the network must cost what the freshly set one does.
    {
        auto& processor = *processors.emplace_back (std::make_unique<QuarrickSpaceAudioProcessor>());
        processor.setPlayHead (&tempo);
        processor.setCurrentProgram (0);
        auto* size = processor.parameters.getParameter ("size");
        // The normalised value, which can go back through setValueNotifyingHost without
        // conversion.
        const auto programSize = size->getValue();
        size->setValueNotifyingHost (1.0f);
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        // Set back only after prepareToPlay, so the engine is prepared at the largest size and
        // meets the program's own size once it runs. Earlier, it would be the same case as the
        // plain program.
        size->setValueNotifyingHost (programSize);
        subjects.push_back ({ juce::String (quarrick::factoryPrograms[0].name) + ", resized",
                              [&processor, &midi] (juce::AudioBuffer<float>& b) { processor.processBlock (b, midi); },
                              std::make_unique<LoopedSignal> (quarrick::render::makeDemoSignal (rate), blockSize) });
    }

    measure (subjects, rate, blockSize, settings);
    for (const auto& s : subjects)
        printRow (s, rate, blockSize);
    std::printf ("\n");
    std::fflush (stdout);
}

// Writes to stderr, which keeps the text out of a redirected table, and returns the exit code for
// main to pass on.
int usage()
{
    std::fprintf (stderr, "Usage: quarrick-bench [--seconds S] [--runs N] [--quick] [--asleep-only] [--events-only]\n"
                          "                      [--programs-only] [--block N]\n"
                          "  --seconds S  audio per timed run (default 3)\n"
                          "  --runs N     timed runs per figure, the median is shown (default 7)\n"
                          "  --quick      0.2 s and 1 run: checks that it runs, figures are rough\n"
                          "  --asleep-only  only the sleeping blocks (for profiling them)\n"
                          "  --events-only  only the blocks around sleep, wake and program changes\n"
                          "  --programs-only  only the programs against juce::dsp::Reverb (bench/stage-profile.sh)\n"
                          "  --block N        only blocks of N frames in the programs' table\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    // Declared first, so JUCE's message manager exists before any processor and outlasts them all.
    juce::ScopedJuceInitialiser_GUI juce;
    Settings settings;
    bool asleepOnly = false, eventsOnly = false, programsOnly = false;
    int onlyBlockSize = 0;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Replaces all the settings, so order counts: "--quick --runs 3" times 3 short runs, while
        // "--runs 3 --quick" ends up with 1. Options with a value need a positive number; text
        // that reads as 0 falls through to the usage message.
        if (arg == "--quick")
            settings = { 0.2, 1, 0.1 };
        else if (arg == "--asleep-only")
            asleepOnly = true;
        else if (arg == "--events-only")
            eventsOnly = true;
        else if (arg == "--programs-only")
            programsOnly = true;
        else if (arg == "--block" && i + 1 < argc && juce::String (argv[i + 1]).getIntValue() > 0)
            onlyBlockSize = juce::String (argv[++i]).getIntValue();
        else if (arg == "--seconds" && i + 1 < argc && juce::String (argv[i + 1]).getDoubleValue() > 0.0)
            settings.seconds = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--runs" && i + 1 < argc && juce::String (argv[i + 1]).getIntValue() > 0)
            settings.runs = juce::String (argv[++i]).getIntValue();
        else
            return usage();
    }

    std::printf ("Quarrick Space %s on %s, %d cores\n", JucePlugin_VersionString, juce::SystemStats::getCpuModel().toRawUTF8(),
                 juce::SystemStats::getNumCpus());
    std::printf ("Kernels: %s\n", quarrick::simd::useAvx2() ? "AVX2 (QUARRICK_NO_AVX2=1 measures the SSE2 baseline)" : "SSE2 baseline");
    std::printf ("Stereo demo signal, %.1f s per run, median of %d runs taken in turns. \"%% core\": share of one core\n"
                 "at real time; \"x Reverb\": cost relative to juce::dsp::Reverb in the same runs.\n\n",
                 settings.seconds, settings.runs);
    std::printf ("%-18s %6s %6s %10s %10s %8s %10s\n", "program", "kHz", "block", "ns/frame", "x realtime", "% core", "x Reverb");

    for (const auto rate : benchRates)
        for (const auto blockSize : benchBlockSizes)
            if (! asleepOnly && ! eventsOnly && (onlyBlockSize == 0 || onlyBlockSize == blockSize))
                measureConfiguration (rate, blockSize, settings);
    // Covers a --block size outside the standard ones: 128 is measured here, while 64 has already
    // had its turn in the loop above.
    if (onlyBlockSize != 0 && onlyBlockSize != benchBlockSizes[0] && onlyBlockSize != benchBlockSizes[1])
        for (const auto rate : benchRates)
            if (! asleepOnly && ! eventsOnly)
                measureConfiguration (rate, onlyBlockSize, settings);
    if (programsOnly)
        return 0;

    std::printf ("%-18s %6s %6s %10s %10s\n", "asleep on silence", "kHz", "block", "ns/block", "ns/frame");
    for (const auto rate : benchRates)
    {
        if (eventsOnly)
            break;
        for (const auto blockSize : benchBlockSizes)
        {
            // A negative result marks an engine that stayed awake and must not be printed as a
            // time.
            const auto ns = measureSleepingBlock (rate, blockSize, settings);
            if (ns < 0.0)
                std::printf ("%-18s %6.1f %6d %10s\n", "", rate / 1000.0, blockSize, "never slept");
            else
                std::printf ("%-18s %6.1f %6d %10.0f %10.2f\n", "", rate / 1000.0, blockSize, ns, ns / blockSize);
        }
    }

    // The 4 passed here repeats the constant in measureEvents and must change with it.
    std::printf ("\nThe dearest block around each event (it and the %d after it; \"event us\": the median over the\n"
                 "events), against the median of ordinary blocks; \"%% budget\": the worst one's share of the block's\n"
                 "real-time budget. Compare the worst with that of ordinary blocks in the same run.\n",
                 4);
    std::printf ("%-18s %6s %6s %10s %10s %10s %9s %9s\n", "event", "kHz", "block", "median us", "event us", "worst us",
                 "x median", "% budget");
    // The default 7 runs give 12 cycles and so up to 11 wakings, as the first cycle has none.
    // Fewer runs, as with --quick, give 2 cycles and at most one.
    const int cycles = settings.runs >= 7 ? 12 : 2;
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        if (! asleepOnly)
            printEvents (rate, 64, cycles);
    return 0;
}
