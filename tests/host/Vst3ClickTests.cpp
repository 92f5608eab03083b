// Clicks heard through the built VST3, the way a DAW moves things between blocks: a step and a
// 100 ms sweep of every parameter, a program change from the host's menu and the host's bypass,
// on "Dub Techno", at 64, 512 and 4096 frames. See tests/processor/ClickMeasure.h for the measure.
#include <gtest/gtest.h>
#include <cstdio>
#include "HostSupport.h"
#include "../processor/ClickMeasure.h"

using namespace quarrick::host;
namespace clicks = quarrick::test::clicks;

namespace
{
constexpr double rate = 48000.0;
constexpr int dubTechno = 3;
using clicks::allowedExcessDb, clicks::bypassLimitDb, clicks::allowedProgramExcessDb;

/** A fresh instance on "Dub Techno", settled, with its smoothers at rest. */
std::unique_ptr<juce::AudioPluginInstance> settledInstance (int blockSize)
{
    auto plugin = loadVst3 (rate, blockSize);
    if (plugin == nullptr)
        return nullptr;
    plugin->prepareToPlay (rate, blockSize);
    plugin->setCurrentProgram (dubTechno);
    pumpMessages (10);
    juce::AudioBuffer<float> silence (2, blockSize);
    juce::MidiBuffer midi;
    for (int done = 0; done < (int) (0.1 * rate); done += blockSize)
    {
        silence.clear();
        plugin->processBlock (silence, midi);
    }
    return plugin;
}

/** A subject that moves `move (plugin, where)` on a fresh instance; the instance lives in the subject. */
clicks::Subject hostSubject (int blockSize, const std::function<void (juce::AudioPluginInstance&, double)>& move)
{
    std::shared_ptr<juce::AudioPluginInstance> plugin = settledInstance (blockSize);
    auto midi = std::make_shared<juce::MidiBuffer>();
    return { [plugin, move] (double where) { if (plugin != nullptr) move (*plugin, where); },
             [plugin, midi] (juce::AudioBuffer<float>& b) { if (plugin != nullptr) plugin->processBlock (b, *midi); } };
}

/** Moves the parameter the host lists under `name` between two normalised values. */
std::function<void (juce::AudioPluginInstance&, double)> parameterMove (const char* name, float from, float to)
{
    return [name, from, to] (juce::AudioPluginInstance& plugin, double where) {
        if (auto* p = findParameter (plugin, name))
        {
            const auto value = (float) (from + (to - from) * where);
            if (std::abs (p->getValue() - value) > 1.0e-7f)
                p->setValueNotifyingHost (value);
        }
    };
}

struct HostCase
{
    const char* what;
    const char* parameter; // nullptr: the program menu
    float from, to;        // normalised
};

// Normalised: High Cut 3 kHz is 0.324 on its skewed range, Room Size 30 % is 0.3.
const HostCase hostCases[] = {
    { "Ducking 0 to 30 %", "Ducking", 0.0f, 0.3f },
    { "High Cut 3 to 20 kHz", "High Cut", 0.32444f, 1.0f },
    { "Low Cut 90 Hz to 1 kHz", "Low Cut", 0.26f, 1.0f },
    { "Room Size 78 to 30 %", "Room Size", 0.78f, 0.3f },
    { "Damping 60 to 0 %", "Damping", 0.6f, 0.0f },
    { "Mix 48 to 100 %", "Mix", 0.48f, 1.0f },
    { "program Dub Techno to Default", nullptr, 0.0f, 0.0f },
};
} // namespace

TEST (Vst3Clicks, StepsSweepsAndAProgramChangeDoNotClick)
{
    const auto input = clicks::toneAndNoise (rate, (int) (1.6 * rate));
    std::printf ("[ clicks    ] through the VST3, \"Dub Techno\": loudest 1 ms above 8 kHz, moved / steady (dBFS)\n");
    for (const int blockSize : { 64, 512, 4096 })
        for (const auto& c : hostCases)
            for (const double sweep : { 0.0, 0.1 })
            {
                if (c.parameter == nullptr && sweep > 0.0)
                    continue;
                std::function<void (juce::AudioPluginInstance&, double)> move;
                if (c.parameter != nullptr)
                    move = parameterMove (c.parameter, c.from, c.to);
                else
                    move = [] (juce::AudioPluginInstance& plugin, double where) {
                        const int program = where >= 1.0 ? 0 : dubTechno;
                        if (plugin.getCurrentProgram() != program)
                            plugin.setCurrentProgram (program);
                    };

                const auto f = clicks::measureMove (input, rate, blockSize, { 1.2, sweep },
                                                    [&] { return hostSubject (blockSize, move); });
                std::printf ("[ clicks    ] %5d frames  %-32s %-6s %7.1f / %7.1f\n", blockSize, c.what,
                             sweep > 0.0 ? "sweep" : "step", f.burstDb, f.steadyDb);
                if (c.parameter == nullptr)
                    EXPECT_LE (f.excessOverSettledDb(), allowedProgramExcessDb) << c.what << " at " << blockSize;
                else
                    EXPECT_LE (f.excessDb(), allowedExcessDb) << c.what << (sweep > 0.0 ? " swept" : " stepped") << " at " << blockSize;
            }
}

// Bypass on at 1.2 s, off at 1.6 s: each switch a short crossfade with nothing above the input's
// band; and after it the effect sounds as if it had never been bypassed, not with what it held before.
TEST (Vst3Clicks, BypassCrossfadesAndForgetsNothingItShouldHaveHeard)
{
    const int total = (int) (2.6 * rate);
    auto input = clicks::toneAndNoise (rate, total);
    // The tone stops at 1.0 s (faded over 50 ms), before the bypass: what comes back is its tail.
    const int stop = (int) (1.0 * rate), fade = (int) (0.05 * rate);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = stop; i < total; ++i)
            input.setSample (ch, i, i < stop + fade ? input.getSample (ch, i) * (float) (0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * (i - stop) / fade)) : 0.0f);
    auto toneOnly = clicks::toneAndNoise (rate, (int) (1.6 * rate));

    for (const int blockSize : { 64, 512, 4096 })
    {
        const auto render = [&] (const juce::AudioBuffer<float>& signal, double onAt, double offAt) {
            auto subject = hostSubject (blockSize, [onAt, offAt] (juce::AudioPluginInstance& plugin, double t) {
                const float bypassed = t >= onAt && t < offAt ? 1.0f : 0.0f;
                if (auto* p = plugin.getBypassParameter(); p != nullptr && p->getValue() != bypassed)
                    p->setValueNotifyingHost (bypassed);
            });
            return clicks::renderInBlocks (
                signal, blockSize, [&] (int start) { subject.set (start / rate); }, subject.process);
        };

        // Clicks on the tone: the switches at 1.2 and 1.4 s.
        const auto switched = clicks::highBandWindowsDb (render (toneOnly, 1.2, 1.4), rate);
        const auto onDb = clicks::loudestWindowDb (switched, 1.2, 1.3);
        const auto offDb = clicks::loudestWindowDb (switched, 1.4, 1.55);

        // What comes back after a bypass from 1.2 to 1.6 s, against never bypassed.
        const auto afterBypass = render (input, 1.2, 1.6);
        const auto neverBypassed = render (input, 10.0, 10.0);
        const int from = (int) (1.65 * rate), to = (int) (2.6 * rate);
        const auto backDb = clicks::loudestLevelDb (afterBypass, from, to);
        const auto neverDb = clicks::loudestLevelDb (neverBypassed, from, to);

        std::printf ("[ clicks    ] %5d frames  bypass on %7.1f, off %7.1f dBFS above 8 kHz; after it %6.1f dBFS, never bypassed %6.1f\n",
                     blockSize, onDb, offDb, backDb, neverDb);
        EXPECT_LT (onDb, bypassLimitDb) << blockSize;
        EXPECT_LT (offDb, bypassLimitDb) << blockSize;
        EXPECT_LT (backDb, neverDb + 1.0) << blockSize;
    }
}
