// The listening checks through the built VST3, as a DAW runs it: "Massive Space" (parallel, ping-pong
// at width 1, one bar at 120 BPM, feedback 0.65).

#include <gtest/gtest.h>
#include "HostSupport.h"
#include "../processor/ListeningSupport.h"
#include "../processor/OffPitchMeasure.h"

using namespace quarrick::host;
using namespace quarrick::listening;

namespace
{
// A program index, passed to setCurrentProgram as it stands, so it depends on the plug-in's
// program order.
constexpr int massiveSpace = 5;
// One bar of four beats at 120 BPM is 4 x 0.5 s = 2 s, so delaySeconds holds only with the tempo
// passed to render.
constexpr double rate = 48000.0, delaySeconds = 2.0, feedback = 0.65;
constexpr float audible = 0.001f;

Rendering renderThroughVst3 (const juce::AudioBuffer<float>& input, double seconds, const BlockSchedule& schedule, bool withEchoes = true)
{
    auto plugin = loadVst3 (rate, schedule.maxBlock());
    if (plugin == nullptr)
        return {};
    plugin->setCurrentProgram (massiveSpace);
    // Set after the program, whose own values would otherwise replace the zero.
    if (! withEchoes)
        if (auto* delayMix = findParameter (*plugin, "D-Mix"))
            delayMix->setValueNotifyingHost (0.0f);
    pumpMessages (50);
    return render (*plugin, input, (juce::int64) (seconds * rate), rate, 120.0, schedule);
}
} // namespace

TEST (ListeningVst3, EchoesAlternateAndSoundUntilTheEngineSleepsAtAnyBlockSize)
{
    const auto burst = toneBurst (rate, 0.05, 0.25f);
    const double seconds = 34.0;
    const auto heard = renderThroughVst3 (burst, seconds, BlockSchedule::fixed (512));
    const auto withoutEchoes = renderThroughVst3 (burst, seconds, BlockSchedule::fixed (512), false);
    // A failed load returns an empty Rendering, which stops here before its samples are used.
    ASSERT_EQ (heard.output.getNumSamples(), (int) (seconds * rate));

    auto echoes = heard.output;
    // Both runs share the input and the block size, so subtracting the second leaves what the
    // delay adds.
    for (int ch = 0; ch < 2; ++ch)
        echoes.addFrom (ch, 0, withoutEchoes.output, ch, 0, echoes.getNumSamples(), -1.0f);

    // One repeat per bar, alternating sides completely, each 0.65 x the loop's tone loss below the last.
    const auto repeats = measureRepeats (echoes, delaySeconds * rate, (juce::int64) (0.053 * rate));
    ASSERT_GE (repeats.size(), 12u);
    int checked = 0;
    for (size_t k = 0; k < repeats.size(); ++k)
    {
        // The factor per repeat is 0.65 x 0.975 = 0.634. The ninth repeat (k = 8) is predicted at
        // 0.634^8 = 0.026 of the first, so it counts as audible only if the first peaks at about
        // 0.038 or more.
        const auto predicted = repeats[0].peak * std::pow (feedback * 0.975, (double) k);
        if (predicted < audible)
            break;
        ++checked;
        EXPECT_GE (repeats[k].peak, 0.5 * predicted) << "repeat " << k + 1;
        // Even k must be at least 15 dB louder on the left. The sign flips for odd k, so the same
        // limit then asks for the right.
        EXPECT_GE ((k % 2 == 0 ? 1.0 : -1.0) * repeats[k].leftOverRightDb(), 15.0) << "repeat " << k + 1;
    }
    // Guards against a loop that breaks early and so checks almost nothing.
    EXPECT_GE (checked, 9);

    const auto lastAudible = lastFrameAtOrAbove (heard.output, audible);
    // The ninth repeat starts 9 x 2 s = 18 s in.
    EXPECT_GT (lastAudible, (juce::int64) (18.0 * rate)) << "the ninth repeat and more are heard";
    EXPECT_GT (heard.sleptAt, lastAudible);

    // The host's block size moves the moment of sleep by less than one block.
    for (const auto& schedule : { BlockSchedule::fixed (16), BlockSchedule::fixed (4096), BlockSchedule::varying (1024) })
    {
        const auto r = renderThroughVst3 (burst, seconds, schedule);
        // The tolerance is the reference's block of 512 plus this schedule's largest: 528 frames
        // for blocks of 16, 4608 for 4096.
        EXPECT_NEAR ((double) r.sleptAt, (double) heard.sleptAt, 512.0 + schedule.maxBlock()) << "blocks of " << schedule.name;
        EXPECT_GT (r.sleptAt, lastAudible) << "blocks of " << schedule.name;
    }
    std::printf ("[ listening ] VST3 \"Massive Space\": %d repeats above -60 dBFS checked, asleep at %.2f s\n", checked,
                 heard.seconds (heard.sleptAt));
}

// Changes through the host's parameter queue during playback, as automation does: a tone plays
// while Time, the program or Room Size changes at 1.5 s, measured as tests/processor/OffPitchMeasure.h
// describes against the same input with the new setting from the start.
TEST (ListeningVst3, ChangesDuringPlaybackStayOnPitch)
{
    namespace pitch = quarrick::test::pitch;
    struct HostChange
    {
        const char* what;
        int program;
        const char* parameter; // nullptr: the host's program list, to `to`
        float from, to;        // normalised, or program indices
        pitch::ChangeTimes echoes;
    };
    constexpr double changeAt = 1.5;
    // Echo times, offsets, feedback and reverb sizes of the setting changed to: "Dub Techno" is serial
    // with 24 ms pre-delay, feedback 0.72 and size 0.78, "Infinite Drift" parallel with 0.78 and 0.98;
    // "Default" has no echoes.
    const HostChange changes[] = {
        { "Dub Techno, Time 1/4 to 1/16", 3, "Time", 4.0f / 8.0f, 2.0f / 8.0f, { changeAt, changeAt, 0.125, 0.024, 0.72, pitch::reverbSeconds (0.78) } },
        { "Dub Techno, Time 1/4 to 2 Bars", 3, "Time", 4.0f / 8.0f, 7.0f / 8.0f, { changeAt, changeAt, 4.0, 0.024, 0.72, pitch::reverbSeconds (0.78) } },
        { "program Default to Infinite Drift", 0, nullptr, 0.0f, 7.0f, { changeAt, changeAt, 4.0, 0.0, 0.78, pitch::reverbSeconds (0.98) } },
        { "Default, Room Size 10 to 100 %", 0, "Room Size", 0.1f, 1.0f, { changeAt, changeAt, 0.0, 0.0, 0.0, pitch::reverbSeconds (1.0) } },
    };

    for (const int blockSize : { 64, 512 })
        for (const auto& c : changes)
        {
            const double seconds = changeAt + std::min (4.6, std::max (1.5, c.echoes.echoSeconds + 0.6));
            const auto input = pitch::harmonicTone (rate, (int) (seconds * rate));
            enum class Held
            {
                changing,
                atNew,
                atOld
            };
            const auto run = [&] (Held held) {
                auto plugin = loadVst3 (rate, blockSize);
                if (plugin == nullptr)
                    return juce::AudioBuffer<float>();
                plugin->setCurrentProgram (c.program);
                const auto set = [&c] (juce::AudioProcessor& p, bool after) {
                    if (c.parameter == nullptr)
                    {
                        const int program = after ? (int) c.to : c.program;
                        if (p.getCurrentProgram() != program)
                            p.setCurrentProgram (program);
                    }
                    else if (auto* parameter = findParameter (p, c.parameter))
                    {
                        const auto value = after ? c.to : c.from;
                        if (std::abs (parameter->getValue() - value) > 1.0e-6f)
                            parameter->setValueNotifyingHost (value);
                    }
                };
                set (*plugin, held == Held::atNew);
                pumpMessages (50);
                return render (*plugin, input, input.getNumSamples(), rate, 120.0, BlockSchedule::fixed (blockSize),
                               [&] (juce::AudioProcessor& p, juce::int64 frame) {
                                   if (held == Held::changing)
                                       set (p, (double) frame / rate >= changeAt);
                               })
                    .output;
            };

            pitch::OffPitchMeter meter (rate, 440.0);
            const auto changed = meter.windowsDb (run (Held::changing));
            const auto reference = pitch::louder (meter.windowsDb (run (Held::atNew)), meter.windowsDb (run (Held::atOld)));
            ASSERT_FALSE (changed.empty());
            const auto v = pitch::judge (changed, reference, meter, c.echoes);
            std::printf ("[ off-pitch ] VST3 %5d frames  %-36s change %6.1f dBFS, worst %6.1f dB over the reference at %.2f s\n",
                         blockSize, c.what, v.changeDb, std::max (v.worstExcessDb, v.worstEchoExcessDb) + pitch::allowedDb,
                         v.worstAt - changeAt);
            EXPECT_TRUE (v.ok()) << c.what << " at " << blockSize << " frames";
        }
}
