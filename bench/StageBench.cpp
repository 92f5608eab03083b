// quarrick-stage-bench [RUNS [BLOCK [NAME]]]: ns per stereo frame of single engine stages at rest (48 kHz,
// 512-frame blocks unless BLOCK, settings of "Infinite Drift"), next to juce::dsp::Reverb timed in the same runs. For
// comparing one stage's versions; prints figures, asserts nothing. NAME times only the stages whose name holds it
// (and the yardstick), e.g. for a profile of one stage.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>
#include <juce_dsp/juce_dsp.h>
#include "dsp/stages/CutFilter.h"
#include "dsp/stages/DriveStage.h"
#include "dsp/stages/FdnReverb.h"
#include "dsp/stages/OutputStage.h"
#include "dsp/stages/PreDelay.h"
#include "dsp/stages/TapeDelay.h"

namespace
{
constexpr double rate = 48000.0;

// The callbacks take no arguments: they capture the stages and buffers of main by reference, so
// those must outlive the list.
struct Subject
{
    const char* name;
    std::function<void()> process;
    std::vector<double> nsPerFrame {};
};

// White noise between -level and +level. The fixed seed gives the same samples in every run of the
// program, so figures for two versions of a stage rest on equal input.
void fillNoise (juce::AudioBuffer<float>& buffer, int seed, float level)
{
    juce::Random random (seed);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
}
} // namespace

int main (int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, so there is at least one figure to
    // take a median of.
    const int runs = argc > 1 ? std::max (1, juce::String (argv[1]).getIntValue()) : 9;
    const int blockSize = argc > 2 ? juce::jlimit (1, 8192, juce::String (argv[2]).getIntValue()) : 512;
    // Half a second in whole blocks: 46 of 512 frames. The limit of 8192 above still leaves 2, so
    // the division by the block count holds.
    const int blocks = (int) (0.5 * rate / blockSize);
    // Flushes denormals to zero for all of main; otherwise tiny values in feedback paths could
    // slow the arithmetic and distort the timings.
    juce::ScopedNoDenormals noDenormals;

    juce::AudioBuffer<float> input (2, blockSize), work (2, blockSize), driven (2, blockSize), delay (2, blockSize), wet (2, blockSize);
    fillNoise (input, 1, 0.5f);
    fillNoise (driven, 2, 0.3f);
    fillNoise (delay, 3, 0.2f);

    juce::dsp::Reverb reverb;
    reverb.prepare ({ rate, (juce::uint32) blockSize, 2 });

    quarrick::CutFilter lowCut (juce::dsp::StateVariableTPTFilterType::highpass);
    lowCut.prepare (rate, blockSize);
    lowCut.setCutoffHz (110.0f);

    quarrick::DriveStage drive;
    drive.prepare (rate, blockSize);
    drive.snapDrive (0.12f);

    quarrick::TapeDelay tape;
    tape.prepare (rate, blockSize);
    quarrick::TapeDelay::Targets tapeTargets;
    tapeTargets.delaySamples = quarrick::TapeDelay::computeDelaySamples (7.0f, 120.0, rate, tape.getMaxDelaySamples());
    tapeTargets.feedback = 0.78f;
    tapeTargets.mix = 0.55f;
    tapeTargets.pingPong = 1.0f;
    tape.snapTargets (tapeTargets);
    // An atomic cannot be copied, so the callback captures it by reference; main sets it just
    // once, here.
    std::atomic<float> width { 1.0f };

    quarrick::PreDelay preDelay;
    preDelay.prepare (rate, blockSize);
    preDelay.snapDelayMs (95.0f);

    quarrick::FdnReverb fdn;
    fdn.prepare (rate);
    fdn.setSizeAndDamping (0.98f, 0.22f);

    quarrick::OutputStage output;
    output.prepare (rate, blockSize);
    quarrick::OutputStage::Targets outputTargets;
    outputTargets.wet = 0.72f;
    outputTargets.serialAmount = 0.0f;
    outputTargets.parallelDelayGain = 0.75f;
    output.snapTargets (outputTargets);
    output.setHighCutHz (8800.0f);
    // The default program's high cut, near Nyquist; quieter, so that its brighter peaks stay below the clip.
    quarrick::OutputStage openOutput;
    openOutput.prepare (rate, blockSize);
    // A copy that differs in the wet level only, so this output pass differs from the other in
    // that and in the high cut.
    auto openTargets = outputTargets;
    openTargets.wet = 0.4f;
    openOutput.snapTargets (openTargets);
    openOutput.setHighCutHz (20000.0f);

    // Restores the input before a stage that works in place, which would otherwise process its own
    // result again and again. The copy is timed too; "copy (overhead)" shows what to subtract,
    // twice where both work and wet are refilled.
    const auto fresh = [&] (juce::AudioBuffer<float>& b) {
        for (int ch = 0; ch < 2; ++ch)
            b.copyFrom (ch, 0, input, ch, 0, blockSize);
    };

    std::vector<Subject> subjects;
    // Must stay first: the ratios divide by the front entry, and the name filter spares it.
    subjects.push_back ({ "juce::dsp::Reverb", [&] {
                             fresh (work);
                             juce::dsp::AudioBlock<float> block (work);
                             reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
                         } });
    subjects.push_back ({ "copy (overhead)", [&] { fresh (work); } });
    subjects.push_back ({ "low cut", [&] { lowCut.process (input, work, 2, blockSize); } });
    // The same output object serves the detector, the serial feed and the finish subjects, so its
    // state carries over from one to the next. Their order in the list, and a name filter, decide
    // what a subject finds there.
    subjects.push_back ({ "ducking detector alone", [&] { output.detectDucking (input, blockSize, 0.35f); } });
    subjects.push_back ({ "low cut + ducking detector", [&] {
                             // Start, one step per sample, finish: the detector's steps run inside
                             // the filter's own loop through the callback, saving a second pass
                             // over the block. Compare the figure with the sum of the two separate
                             // subjects.
                             auto detector = output.ducking().start (0.35f, blockSize);
                             const auto* dry = input.getReadPointer (0);
                             lowCut.process (input, work, 2, blockSize, [&] (int i) noexcept { detector.step (i, dry[i]); });
                             output.ducking().finish (detector, blockSize);
                         } });
    subjects.push_back ({ "drive", [&] { fresh (work); drive.process (work, 2, blockSize); } });
    subjects.push_back ({ "drive + ducking detector", [&] {
                             fresh (work);
                             auto detector = output.ducking().start (0.35f, blockSize);
                             // Here the stage takes the detector and the dry samples directly
                             // instead of a callback; start and finish still have to enclose the
                             // call.
                             drive.process (work, 2, blockSize, input.getReadPointer (0), detector);
                             output.ducking().finish (detector, blockSize);
                         } });
    subjects.push_back ({ "tape delay", [&] { tape.process (input, delay, 2, blockSize, width); } });
    subjects.push_back ({ "serial feed", [&] { output.feedSerial (wet, driven, delay, 2, blockSize); } });
    subjects.push_back ({ "pre-delay", [&] { fresh (work); preDelay.process (work, 2, blockSize); } });
    subjects.push_back ({ "FDN reverb", [&] {
                             fresh (work);
                             fdn.process (work.getWritePointer (0), work.getWritePointer (1), blockSize);
                         } });
    subjects.push_back ({ "finish (with the detector alone)", [&] {
                             fresh (work);
                             fresh (wet);
                             output.detectDucking (work, blockSize, 0.35f);
                             output.finish (work, wet, driven, delay, 2, blockSize);
                         } });
    subjects.push_back ({ "output pass (the gains found before)", [&] {
                             fresh (work);
                             fresh (wet);
                             // Unlike the subject before it, this one runs no detector, so the
                             // difference between the two is the detector's share.
                             output.finish (work, wet, driven, delay, 2, blockSize);
                         } });
    subjects.push_back ({ "output pass, 20 kHz high cut", [&] {
                             fresh (work);
                             fresh (wet);
                             // Uses its own object, on which no detector is run.
                             openOutput.finish (work, wet, driven, delay, 2, blockSize);
                         } });

    if (argc > 3)
    {
        const juce::String wanted (argv[3]);
        // The search starts at the second entry, so the yardstick stays even if nothing matches.
        // Case is ignored: "DUCK" leaves the three subjects with "ducking" in their names, and the
        // yardstick.
        subjects.erase (std::remove_if (subjects.begin() + 1, subjects.end(), [&] (const Subject& s) { return ! juce::String (s.name).containsIgnoreCase (wanted); }),
                        subjects.end());
    }

    // All subjects take a turn in each run, so a slow spell of the machine touches the yardstick
    // as well. There is no warm-up; with several runs, the median keeps a slow first one from
    // setting the figure.
    for (int run = 0; run < runs; ++run)
        for (auto& s : subjects)
        {
            const auto start = std::chrono::steady_clock::now();
            for (int b = 0; b < blocks; ++b)
                s.process();
            const auto ns = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
            s.nsPerFrame.push_back (ns / ((double) blocks * blockSize));
        }

    std::printf ("stage (48 kHz, %4d frames, at rest)  ns/frame   x Reverb (median of %d runs)\n", blockSize, runs);
    for (auto& s : subjects)
    {
        std::vector<double> ratios;
        // Pairs figures of the same run, which works only while both lists are still in run order.
        for (size_t r = 0; r < s.nsPerFrame.size(); ++r)
            ratios.push_back (s.nsPerFrame[r] / subjects.front().nsPerFrame[r]);
        std::sort (ratios.begin(), ratios.end());
        // Sorts a copy, because the first subject's list is needed in run order by every later
        // one. With 9 runs the median is index 4.
        auto ns = s.nsPerFrame;
        std::sort (ns.begin(), ns.end());
        std::printf ("%-36s %9.2f %10.3f\n", s.name, ns[ns.size() / 2], ratios[ratios.size() / 2]);
    }
    return 0;
}
