// quarrick-host-bench: what the plug-in costs per stereo frame as a DAW runs it. The built VST3 is
// loaded through JUCE's VST3 hosting, prepared, then given each factory program (as a host recalls
// a preset after preparing), and timed on one thread in turns with juce::dsp::Reverb run bare in
// this process and with an empty pass-through VST3 hosted the same way. Prints a table; asserts
// nothing.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include "DemoSignal.h"
#include "../BenchSupport.h"

namespace
{
using namespace quarrick::bench;

struct Settings
{
    double seconds = 2.0;       // of audio per timed run
    int runs = 7;               // at least five for a median and a range that mean something
    double warmUpSeconds = 1.0; // fills the delay lines and the reverb, lets glides arrive
    int onlyBlockSize = 0;      // 0: both sizes (--block N times one, for profiling it)
};

// One row of the table: something that processes a stereo block in place, the signal it is fed
// from and its timings. Each subject has its own signal made with the same arguments, so none
// depends on how far another has read.
struct Subject
{
    juce::String name;
    std::function<void (juce::AudioBuffer<float>&)> process;
    std::unique_ptr<LoopedSignal> signal;
    // One entry per timed run, in run order, so the same index in two subjects means the same
    // turn.
    std::vector<double> nsPerFrame {}, ratios {};
};

juce::File bundleOf (const char* binary, const char* variable)
{
    // The binary sits in <bundle>/Contents/<arch>/.
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable (variable, {});
    if (fromEnvironment.isNotEmpty())
        return juce::File (fromEnvironment);
    return juce::File (binary).getParentDirectory().getParentDirectory().getParentDirectory();
}

// Creates the first plug-in type found in the bundle and ignores further ones. On failure it
// prints the reason and returns null, so callers need only pass the failure on.
std::unique_ptr<juce::AudioPluginInstance> load (juce::VST3PluginFormat& format, const juce::File& bundle, double rate, int blockSize)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        std::fprintf (stderr, "no VST3 plug-in found in %s\n", bundle.getFullPathName().toRawUTF8());
        return nullptr;
    }
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found.getFirst(), rate, blockSize, error);
    if (instance == nullptr)
        std::fprintf (stderr, "%s: %s\n", bundle.getFullPathName().toRawUTF8(), error.toRawUTF8());
    return instance;
}

/** Prepares like a DAW: a stereo layout, the rate and block size, then prepareToPlay. */
bool prepare (juce::AudioPluginInstance& instance, juce::AudioPlayHead& playHead, double rate, int blockSize)
{
    auto layout = instance.getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;
    // Only the main input and output become stereo; other buses keep the layout the plug-in
    // reported. Index 0 exists because plug-ins without an input or output bus were turned away
    // above.
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (! instance.setBusesLayout (layout))
        return false;
    instance.setPlayHead (&playHead);
    instance.setRateAndBufferSizeDetails (rate, blockSize);
    instance.prepareToPlay (rate, blockSize);
    return true;
}

// Prints medians, so one disturbed run hardly moves a figure. The ratios must not be empty, as the
// lowest and highest are dereferenced.
void printRange (const char* name, const Subject& s, double rate, int blockSize)
{
    const auto [lo, hi] = std::minmax_element (s.ratios.begin(), s.ratios.end());
    std::printf ("%-24s %5.1f %6d %9.1f %9.3f %7.3f %7.3f\n", name, rate / 1000.0, blockSize, median (s.nsPerFrame),
                 median (s.ratios), *lo, *hi);
}

// Builds the subjects for one rate and block size, warms them up, times them, then prints the raw
// figures and the programs less the pass-through. Returns false as soon as a plug-in fails to load
// or prepare, before anything is timed.
bool measureConfiguration (juce::VST3PluginFormat& format, double rate, int blockSize, const Settings& settings)
{
    // Declared before the instances, so it is destroyed after them: they are given a pointer to it
    // as their play head.
    FixedTempo tempo;
    juce::MidiBuffer midi;
    std::vector<Subject> subjects;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;

    juce::dsp::Reverb reverb; // default parameters: room 0.5, damping 0.5, wet 0.33, dry 0.4
    reverb.prepare ({ rate, (juce::uint32) blockSize, 2 });
    // The order of subjects matters below: the reverb is 0 because each ratio divides by the front
    // one, the pass-through is 1 and the programs start at 2.
    subjects.push_back ({ "juce::dsp::Reverb, bare",
                          [&reverb] (juce::AudioBuffer<float>& b) {
                              juce::dsp::AudioBlock<float> block (b);
                              reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
                          },
                          std::make_unique<LoopedSignal> (quarrick::render::makeDemoSignal (rate), blockSize) });

    // Loads, prepares and adds one hosted subject. A program of -1 keeps the plug-in's initial
    // state and needs a name, since an empty name is looked up by program index.
    const auto addHosted = [&] (const juce::File& bundle, int program, const juce::String& name) {
        auto instance = load (format, bundle, rate, blockSize);
        if (instance == nullptr || ! prepare (*instance, tempo, rate, blockSize))
            return false;
        if (program >= 0)
            instance->setCurrentProgram (program);
        // The plain pointer stays valid when the vector grows, since that moves the unique_ptr and
        // not the plug-in.
        auto* raw = instances.emplace_back (std::move (instance)).get();
        subjects.push_back ({ name.isNotEmpty() ? name : raw->getProgramName (program),
                              [raw, &midi] (juce::AudioBuffer<float>& b) { raw->processBlock (b, midi); },
                              std::make_unique<LoopedSignal> (quarrick::render::makeDemoSignal (rate), blockSize) });
        return true;
    };

    if (! addHosted (bundleOf (QUARRICK_PASS_THROUGH_BINARY, "QUARRICK_PASS_THROUGH_BUNDLE"), -1, "pass-through VST3"))
        return false;
    const auto ours = bundleOf (QUARRICK_VST3_BINARY, "QUARRICK_VST3_BUNDLE");
    {
        // This instance only tells how many programs there are. Each program then gets an instance
        // of its own, so no tail from one carries over into the timing of another.
        auto probe = load (format, ours, rate, blockSize);
        if (probe == nullptr)
            return false;
        const int programs = probe->getNumPrograms();
        probe.reset();
        for (int p = 0; p < programs; ++p)
            if (! addHosted (ours, p, {}))
                return false;
    }

    // Whole blocks only, at least one: 2 s at 48 kHz in blocks of 512 is 187.5, so 187 blocks or
    // 95744 frames.
    const auto blocksFor = [&] (double seconds) { return std::max (1, (int) (seconds * rate / blockSize)); };
    for (auto& s : subjects)
        for (int b = blocksFor (settings.warmUpSeconds); --b >= 0;)
            s.process (s.signal->next());

    const int blocks = blocksFor (settings.seconds);
    // Runs are the outer loop, so the subjects of one run are timed close together and a slow
    // phase of the machine tends to hit them alike.
    for (int run = 0; run < settings.runs; ++run)
        for (auto& s : subjects)
        {
            const auto start = std::chrono::steady_clock::now();
            for (int b = 0; b < blocks; ++b)
                s.process (s.signal->next());
            const auto ns = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
            // Divides by the frames really processed, as the block count was rounded down.
            s.nsPerFrame.push_back (ns / ((double) blocks * blockSize));
        }

    // Pairs figures of the same run, so drift common to both cancels out. The reverb's own ratios
    // come out as 1.
    for (auto& s : subjects)
        for (size_t run = 0; run < s.nsPerFrame.size(); ++run)
            s.ratios.push_back (s.nsPerFrame[run] / subjects.front().nsPerFrame[run]);

    for (const auto& s : subjects)
        printRange (s.name.toRawUTF8(), s, rate, blockSize);

    // Each program less the pass-through, run by run: what the effect itself costs inside the host.
    const auto& passThrough = subjects[1];
    for (size_t i = 2; i < subjects.size(); ++i)
    {
        Subject net { subjects[i].name + " - pass", {}, {} };
        for (size_t run = 0; run < passThrough.nsPerFrame.size(); ++run)
        {
            // With 50 ns for the reverb, 10 for the pass-through and 110 for a program, the net
            // cost is 100 ns and the ratio 2.0. Noise can push the net of a cheap program below
            // zero.
            net.nsPerFrame.push_back (subjects[i].nsPerFrame[run] - passThrough.nsPerFrame[run]);
            net.ratios.push_back (net.nsPerFrame.back() / subjects.front().nsPerFrame[run]);
        }
        if (i == 2)
            std::printf ("  less the pass-through, run by run:\n");
        printRange (net.name.toRawUTF8(), net, rate, blockSize);
    }
    std::printf ("\n");
    std::fflush (stdout);

    for (auto& instance : instances)
        instance->releaseResources();
    return true;
}

int usage()
{
    std::fprintf (stderr, "Usage: quarrick-host-bench [--seconds S] [--runs N] [--quick] [--block N]\n"
                          "  --seconds S  audio per timed run (default 2)\n"
                          "  --runs N     timed runs per figure, taken in turns (default 7, at least 5)\n"
                          "  --quick      0.1 s and 5 runs: checks that it runs, figures are rough\n"
                          "  --block N    only blocks of N frames (64 or 512), for profiling one size\n"
                          "QUARRICK_VST3_BUNDLE and QUARRICK_PASS_THROUGH_BUNDLE point at other bundles.\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    // Sets up JUCE's message manager, which plug-in hosting relies on, so it has to outlive the
    // instances.
    juce::ScopedJuceInitialiser_GUI juce;
    Settings settings;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Options apply from left to right: --quick --runs 9 keeps 0.1 s with 9 runs, while --runs
        // 9 --quick ends at 5. A missing or out-of-range value matches no branch and ends in
        // usage().
        if (arg == "--quick")
        {
            settings.seconds = 0.1;
            settings.runs = 5;
            settings.warmUpSeconds = 0.1;
        }
        else if (arg == "--seconds" && i + 1 < argc && juce::String (argv[i + 1]).getDoubleValue() > 0.0)
            settings.seconds = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--runs" && i + 1 < argc && juce::String (argv[i + 1]).getIntValue() >= 5)
            settings.runs = juce::String (argv[++i]).getIntValue();
        else if (arg == "--block" && i + 1 < argc && juce::String (argv[i + 1]).getIntValue() > 0)
            settings.onlyBlockSize = juce::String (argv[++i]).getIntValue();
        else
            return usage();
    }

    // This only picks the printed label and passes nothing to the plug-in. Any non-empty value of
    // the variable, even 0, selects the baseline label.
    const bool avx2 = juce::SystemStats::hasAVX2() && juce::SystemStats::getEnvironmentVariable ("QUARRICK_NO_AVX2", {}).isEmpty();
    std::printf ("Hosted VST3 on %s, %d cores; the plug-in's kernels: %s\n", juce::SystemStats::getCpuModel().toRawUTF8(),
                 juce::SystemStats::getNumCpus(), avx2 ? "AVX2 (QUARRICK_NO_AVX2=1 measures the SSE2 baseline)" : "SSE2 baseline");
    std::printf ("Stereo demo signal, %.1f s per run, %d runs taken in turns on one thread. \"x Reverb\": the median of the\n"
                 "per-run ratios to juce::dsp::Reverb run bare, with their lowest and highest.\n\n",
                 settings.seconds, settings.runs);
    std::printf ("%-24s %5s %6s %9s %9s %7s %7s\n", "subject", "kHz", "block", "ns/frame", "x Reverb", "lowest", "highest");

    juce::VST3PluginFormat format;
    // Without --block this gives four configurations, each loading its plug-ins afresh.
    for (const auto rate : { 48000.0, 44100.0 })
        for (const auto blockSize : { 512, 64 })
            if ((settings.onlyBlockSize == 0 || settings.onlyBlockSize == blockSize) && ! measureConfiguration (format, rate, blockSize, settings))
                return 1;
    return 0;
}
