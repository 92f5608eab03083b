// What a session may throw at the built VST3 bundle: repeated loading, many instances, every
// sample rate and block size a host may use, old and new project states, automation of every
// parameter in every block. Always: finite output, every sample below magnitude 1, no crash.
// (Leaks are caught by LeakSanitizer in the ASan run; here the resident size must stay flat.)
#include <gtest/gtest.h>
#include <unistd.h>
#include "HostSupport.h"
#include "HostExpectations.h"

using namespace quarrick::host;

namespace
{
constexpr double allRates[] = { 8000, 11025, 22050, 44100, 48000, 88200, 96000, 176400, 192000, 384000 };

/** Noise up to full scale, silence every few blocks so that the engine also sleeps and wakes. */
void fillHotSignal (juce::AudioBuffer<float>& buffer, juce::Random& random, int blockIndex)
{
    const bool silent = (blockIndex / 8) % 3 == 2;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, silent ? 0.0f : random.nextFloat() * 2.0f - 1.0f);
}

/** Processes one block of hot signal and checks it; returns false (and reports) on a bad sample. */
bool processChecked (juce::AudioProcessor& plugin, int channels, int samples, juce::Random& random, int blockIndex,
                     const juce::String& context)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::MidiBuffer midi;
    fillHotSignal (buffer, random, blockIndex);
    plugin.processBlock (buffer, midi);
    const auto peak = peakOrInfinity (buffer);
    EXPECT_LT (peak, 1.0f) << context << ", block " << blockIndex << " of " << samples;
    return peak < 1.0f;
}

juce::int64 residentBytes()
{
    const auto statm = juce::File ("/proc/self/statm").loadFileAsString();
    const auto pages = juce::StringArray::fromTokens (statm, " ", "")[1].getLargeIntValue();
    return pages * (juce::int64) sysconf (_SC_PAGESIZE);
}

/** A host's VST3 state holding this plug-in state text (as a project saved by some version would). */
juce::MemoryBlock hostStateWithPluginXml (const juce::String& pluginXml)
{
    const auto xml = juce::parseXML (pluginXml);
    jassert (xml != nullptr);
    juce::MemoryBlock pluginBlock;
    juce::AudioProcessor::copyXmlToBinary (*xml, pluginBlock);

    juce::XmlElement outer ("VST3PluginState");
    outer.createNewChildElement ("IComponent")->addTextElement (pluginBlock.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (outer, hostState);
    return hostState;
}

void loadHostState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    plugin.setStateInformation (state.getData(), (int) state.getSize());
}

void settle (juce::AudioPluginInstance& plugin)
{
    juce::Random random (9);
    for (int block = 0; block < 3; ++block)
        processChecked (plugin, plugin.getTotalNumOutputChannels(), 256, random, block, "settling");
    pumpMessages (100);
}
} // namespace

TEST (HostTorture, LoadsAndUnloadsAHundredTimesWithoutGrowing)
{
    juce::Random random (1);
    auto cycle = [&random] (int index) {
        auto plugin = loadVst3 (44100.0, 512);
        if (plugin == nullptr)
            return false;
        plugin->prepareToPlay (44100.0, 512);
        const bool ok = processChecked (*plugin, 2, 512, random, index, "load cycle");
        plugin->releaseResources();
        return ok;
    };

    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE (cycle (i));
    const auto before = residentBytes();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE (cycle (i)) << "cycle " << i;
    const auto growthMb = (double) (residentBytes() - before) / (1024.0 * 1024.0);
#if QUARRICK_ADDRESS_SANITIZER
    juce::ignoreUnused (growthMb); // freed memory waits in ASan's quarantine; LeakSanitizer checks at exit
#else
    EXPECT_LT (growthMb, 32.0) << "resident size grew by " << growthMb << " MB over 100 load cycles";
#endif
}

TEST (HostTorture, SixteenInstancesRunSideBySide)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    for (int i = 0; i < 16; ++i)
    {
        plugins.push_back (loadVst3 (48000.0, 256));
        ASSERT_NE (plugins.back(), nullptr);
        plugins.back()->setCurrentProgram (i % 8);
        plugins.back()->prepareToPlay (48000.0, 256);
    }
    pumpMessages (100);

    juce::Random random (2);
    for (int block = 0; block < 60; ++block)
        for (size_t i = 0; i < plugins.size(); ++i)
            ASSERT_TRUE (processChecked (*plugins[i], 2, 256, random, block, "instance " + juce::String ((int) i)));

    // Each instance kept its own program.
    for (size_t i = 0; i < plugins.size(); ++i)
    {
        EXPECT_EQ (plugins[i]->getCurrentProgram(), (int) i % 8);
        plugins[i]->releaseResources();
    }
}

TEST (HostTorture, EveryRateEveryBlockSizeMonoAndStereo)
{
    // No block longer than prepared here: VST3 forbids it (what the patched wrapper does with one
    // is tested in Vst3BadInputTests.cpp).
    constexpr int prepared = 4096;
    const int blockSizes[] = { 0, 1, 7, 64, prepared, 64, 1 };

    for (const int channels : { 2, 1 })
    {
        auto plugin = loadVst3 (44100.0, prepared);
        ASSERT_NE (plugin, nullptr);
        const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (plugin->setBusesLayout (layout));
        plugin->setCurrentProgram (7); // the longest feedback and reverb
        pumpMessages (50);

        juce::Random random (3);
        for (const auto rate : allRates)
        {
            const auto context = juce::String (channels) + " ch at " + juce::String (rate) + " Hz";
            plugin->prepareToPlay (rate, prepared);
            EXPECT_EQ (plugin->getLatencySamples(), 0) << context;
            int block = 0;
            for (const int size : blockSizes)
                for (int repeat = 0; repeat < 3; ++repeat)
                    ASSERT_TRUE (processChecked (*plugin, channels, size, random, block++, context));
            plugin->releaseResources();
        }
    }
}

TEST (HostTorture, EveryParameterAutomatedEveryBlock)
{
    for (const double rate : { 44100.0, 192000.0 })
    {
        auto plugin = loadVst3 (rate, 512);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (rate, 512);
        juce::Random random (4);
        const auto& parameters = plugin->getParameters();

        for (int block = 0; block < 300; ++block)
        {
            // The fifteen, the wrapper's bypass, and now and then the program parameter.
            for (int i = 0; i < (int) pluginParameters.size() + 1; ++i)
                parameters[i]->setValueNotifyingHost (block % 50 < 40 ? random.nextFloat() : (float) (block % 2));
            if (block % 37 == 0)
                parameters[16]->setValueNotifyingHost ((float) random.nextInt (8) / 7.0f);

            const int size = 1 + random.nextInt (512);
            ASSERT_TRUE (processChecked (*plugin, 2, size, random, block, "automated at " + juce::String (rate)));
        }
        plugin->releaseResources();
    }
}

// A project saved before routing, ping-pong, pre-delay, ducking and kill-dry existed loads those
// five at their defaults, whatever the instance held before.
TEST (HostTorture, OlderProjectStateLoadsTheLaterParametersAtDefaults)
{
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    plugin->setCurrentProgram (5); // Parallel, ping-pong on, 45 ms, 20 % ducking
    findParameter (*plugin, "Kill Dry")->setValueNotifyingHost (1.0f);
    settle (*plugin);

    loadHostState (*plugin, hostStateWithPluginXml (R"(<PARAMS programName="Dub Techno">
        <PARAM id="wet" value="0.48"/><PARAM id="drive" value="0.35"/><PARAM id="width" value="0.75"/>
        <PARAM id="delaySync" value="4"/><PARAM id="delayFeedback" value="0.72"/><PARAM id="delayMix" value="0.45"/>
        <PARAM id="lowcut" value="90"/><PARAM id="highcut" value="6000"/><PARAM id="size" value="0.78"/>
        <PARAM id="damp" value="0.6"/></PARAMS>)"));
    settle (*plugin);

    EXPECT_EQ (displayText (*findParameter (*plugin, "Mix")), "48 %");
    EXPECT_EQ (displayText (*findParameter (*plugin, "High Cut")), "6.0 kHz");
    EXPECT_EQ (displayText (*findParameter (*plugin, "Routing")), "Serial");
    EXPECT_EQ (displayText (*findParameter (*plugin, "Ping-Pong")), "Off");
    EXPECT_EQ (displayText (*findParameter (*plugin, "Pre-Delay")), "0 ms");
    EXPECT_EQ (displayText (*findParameter (*plugin, "Ducking")), "0 %");
    EXPECT_EQ (displayText (*findParameter (*plugin, "Kill Dry")), "Off");
    EXPECT_EQ (plugin->getCurrentProgram(), 3);
    plugin->releaseResources();
}

// A project from a newer version carries entries this one does not know: the known ones load,
// the unknown ones are kept and saved again, and out-of-range values are brought into range.
TEST (HostTorture, NewerProjectStateKeepsWhatItDoesNotKnow)
{
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);

    loadHostState (*plugin, hostStateWithPluginXml (R"(<PARAMS programName="Future Hall" format="3">
        <PARAM id="wet" value="0.5"/><PARAM id="highcut" value="50000"/><PARAM id="preDelay" value="12.34"/>
        <PARAM id="routing" value="1"/><PARAM id="pingPong" value="1"/><PARAM id="ducking" value="0.5"/>
        <PARAM id="killDry" value="0"/><PARAM id="shimmer" value="0.7"/><MODULATION rate="0.2"/></PARAMS>)"));
    settle (*plugin);

    EXPECT_EQ (displayText (*findParameter (*plugin, "Mix")), "50 %");
    EXPECT_EQ (displayText (*findParameter (*plugin, "High Cut")), "20.0 kHz");
    EXPECT_EQ (displayText (*findParameter (*plugin, "Pre-Delay")), "12.3 ms");
    EXPECT_EQ (displayText (*findParameter (*plugin, "Routing")), "Parallel");
    EXPECT_EQ (plugin->getCurrentProgram(), 0);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    const auto state = pluginStateFromVst3State (saved);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("programName"), "Future Hall");
    bool keptShimmer = false;
    for (auto* child : state->getChildIterator())
        keptShimmer = keptShimmer || child->getStringAttribute ("id") == "shimmer";
    EXPECT_TRUE (keptShimmer) << state->toString();

    juce::Random random (5);
    for (int block = 0; block < 50; ++block)
        ASSERT_TRUE (processChecked (*plugin, 2, 256, random, block, "newer state"));
    plugin->releaseResources();
}

TEST (HostTorture, BrokenProjectStatesChangeNothing)
{
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    plugin->setCurrentProgram (4);
    settle (*plugin);

    juce::MemoryBlock before;
    plugin->getStateInformation (before);
    const auto pluginBefore = pluginStateFromVst3State (before);
    ASSERT_NE (pluginBefore, nullptr);

    const char* broken[] = {
        "<STATE><PARAM id=\"wet\" value=\"1\"/></STATE>",            // another root
        "<PARAMS programName=\"x\"><PARAM id=\"wet\" value=\"1\"/>", // not well-formed
    };
    for (const char* text : broken)
    {
        juce::MemoryBlock pluginBlock;
        pluginBlock.append (text, strlen (text));
        juce::XmlElement outer ("VST3PluginState");
        outer.createNewChildElement ("IComponent")->addTextElement (pluginBlock.toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (outer, hostState);
        plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
        settle (*plugin);

        juce::MemoryBlock after;
        plugin->getStateInformation (after);
        const auto pluginAfter = pluginStateFromVst3State (after);
        ASSERT_NE (pluginAfter, nullptr);
        EXPECT_TRUE (pluginAfter->isEquivalentTo (pluginBefore.get(), false)) << text;
        EXPECT_EQ (displayText (*findParameter (*plugin, "Drive")), "85 %") << text;
    }
}

TEST (HostTorture, Lv2EveryRateAndBlockSizeIncludingLongerThanPrepared)
{
    constexpr int prepared = 1024;
    const int blockSizes[] = { 0, 1, 7, 64, prepared, prepared * 2 + 3, 64, 1 };

    auto plugin = loadLv2 (44100.0, prepared);
    ASSERT_NE (plugin, nullptr);
    juce::Random random (6);
    for (const auto rate : allRates)
    {
        const auto context = "LV2 at " + juce::String (rate) + " Hz";
        plugin->prepareToPlay (rate, prepared);
        int block = 0;
        for (const int size : blockSizes)
            for (int repeat = 0; repeat < 3; ++repeat)
                ASSERT_TRUE (processChecked (*plugin, 2, size, random, block++, context));
        plugin->releaseResources();
    }
}
