#include <gtest/gtest.h>
#include "HostSupport.h"
#include "HostExpectations.h"

using namespace quarrick::host;

namespace
{
juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout result;
    result.inputBuses.add (in);
    result.outputBuses.add (out);
    return result;
}

std::vector<juce::String> hostTexts (juce::AudioProcessor& instance)
{
    std::vector<juce::String> texts;
    texts.reserve (pluginParameters.size());
    for (int i = 0; i < (int) pluginParameters.size(); ++i)
        texts.push_back (displayText (*instance.getParameters()[i]));
    return texts;
}

std::vector<juce::String> expectedTexts (const ProgramTexts& program)
{
    return { program.texts.begin(), program.texts.end() };
}

/** The plug-in tells the host from its own message thread, so the host learns asynchronously.
    The host then forwards those values to the controller on its next 60 Hz flush; let that pass
    too, or a knob moved in between would be overwritten by the flush. */
std::vector<juce::String> hostTextsOnceSettled (juce::AudioProcessor& instance, const ProgramTexts& program)
{
    const auto expected = expectedTexts (program);
    for (int attempt = 0; attempt < 80 && hostTexts (instance) != expected; ++attempt)
        pumpMessages (25);
    pumpMessages (100);
    return hostTexts (instance);
}

/** Saves the instance again and expects the plug-in state inside to equal the one in `state`;
    returns the new one (null when either cannot be read). */
std::unique_ptr<juce::XmlElement> resaveMatching (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
{
    juce::MemoryBlock again;
    instance.getStateInformation (again);
    const auto a = pluginStateFromVst3State (state);
    auto b = pluginStateFromVst3State (again);
    EXPECT_NE (a, nullptr);
    EXPECT_NE (b, nullptr);
    if (a == nullptr || b == nullptr)
        return nullptr;
    EXPECT_TRUE (a->isEquivalentTo (b.get(), false)) << a->toString() << "\n"
                                                     << b->toString();
    return b;
}
/** Eight blocks of the test signal at 48 kHz, with the messages between them as a host's thread
    leaves time for them, then time for the message thread to catch up. */
void playEightBlocks (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        fillTestSignal (buffer, 48000.0, block * 512);
        plugin.processBlock (buffer, midi);
        pumpMessages (10);
    }
    pumpMessages (200);
}
} // namespace

TEST (Vst3Host, ScanShowsTheIdentity)
{
    const auto found = scanVst3();
    ASSERT_EQ (found.size(), 1);
    const auto& d = *found.getFirst();
    EXPECT_EQ (d.name, "Quarrick Space");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_EQ (d.manufacturerName, "Quarrick");
    EXPECT_EQ (d.version, "2.3.0");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (Vst3Host, InstanceAnswersLikeAnEffect)
{
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Quarrick Space");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    // Without a display (as these tests run) the module offers no editor: HeadlessTests.cpp.
    EXPECT_EQ (plugin->hasEditor(), juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");

    plugin->prepareToPlay (48000.0, 512);
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 40.0);
    plugin->releaseResources();
}

TEST (Vst3Host, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* what;
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        { "stereo to stereo", Set::stereo(), Set::stereo(), true },
        { "mono to mono", Set::mono(), Set::mono(), true },
        { "mono to stereo", Set::mono(), Set::stereo(), false },
        { "stereo to mono", Set::stereo(), Set::mono(), false },
        { "5.1 to 5.1", Set::create5point1(), Set::create5point1(), false },
        { "quad to quad", Set::quadraphonic(), Set::quadraphonic(), false },
        // A VST3 host may switch buses off at will: the wrapper then feeds the processor silence
        // in a layout it accepts, so here the host's answer is yes.
        { "no input, stereo out", Set::disabled(), Set::stereo(), true },
    };

    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    for (const auto& c : cases)
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout (c.in, c.out)), c.accepted) << c.what;

    ASSERT_TRUE (plugin->setBusesLayout (layout (Set::mono(), Set::mono())));
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 1);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 1);

    plugin->prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> buffer (1, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        fillTestSignal (buffer, 44100.0, block * 256);
        plugin->processBlock (buffer, midi);
        EXPECT_LT (peakOrInfinity (buffer), 1.0f);
    }
    plugin->releaseResources();
}

TEST (Vst3Host, ListsTheParametersInHostOrderWithTheirTexts)
{
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), (int) pluginParameters.size() + 2) << "fifteen, then the wrapper's bypass and program";

    for (size_t i = 0; i < pluginParameters.size(); ++i)
    {
        const auto& expected = pluginParameters[i];
        const auto* p = params[(int) i];
        SCOPED_TRACE (expected.name);
        EXPECT_EQ (p->getName (128), juce::String (expected.name));
        EXPECT_EQ (p->getLabel(), juce::String (expected.label));
        EXPECT_EQ (displayText (*p), juce::String (expected.defaultText));
        EXPECT_TRUE (p->isAutomatable());
        if (expected.steps > 0)
        {
            EXPECT_EQ (p->getNumSteps(), expected.steps);
        }
    }

    EXPECT_EQ (params[15]->getName (128), "Bypass");
    EXPECT_EQ (plugin->getBypassParameter(), params[15]);
    EXPECT_EQ (params[16]->getName (128), "Program");
}

TEST (Vst3Host, ShowsTextsAcrossEachRange)
{
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    for (const auto& c : rangeTexts)
    {
        auto* p = findParameter (*plugin, c.parameter);
        ASSERT_NE (p, nullptr) << c.parameter;
        EXPECT_EQ (p->getText (c.normalised, 128), juce::String (c.text)) << c.parameter << " at " << c.normalised;
    }
}

TEST (Vst3Host, ReadsTypedValuesInTheParameterUnit)
{
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    for (const auto& c : typedTexts)
    {
        auto* p = findParameter (*plugin, c.parameter);
        ASSERT_NE (p, nullptr) << c.parameter;
        const auto value = p->getValueForText (c.typed);
        EXPECT_EQ (p->getText (value, 128), juce::String (c.shown)) << c.parameter << " typed " << c.typed;
    }
}

TEST (Vst3Host, PublishesTheEightPrograms)
{
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getNumPrograms(), (int) programTexts.size());
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        EXPECT_EQ (plugin->getProgramName (i), juce::String (programTexts[(size_t) i].name));
    EXPECT_EQ (plugin->getCurrentProgram(), 0);
}

// A DAW shows what its own parameter cache holds: after a program change through the program
// parameter every knob must show the program's value, not the one before.
TEST (Vst3Host, SeesTheNewValuesAfterAProgramChange)
{
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    for (const int index : { 5, 1, 2, 3, 4, 6, 7, 0 })
    {
        const auto& program = programTexts[(size_t) index];
        SCOPED_TRACE (program.name);
        plugin->setCurrentProgram (index);

        EXPECT_EQ (hostTextsOnceSettled (*plugin, program), expectedTexts (program));
        EXPECT_EQ (plugin->getCurrentProgram(), index);

        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        const auto saved = pluginStateFromVst3State (state);
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("programName"), program.name);
    }
    plugin->releaseResources();
}

// A host that only plays and runs its message loop (JUCE's with no editor open) asks the controller
// for nothing: the program's values must still reach its cache, within a few of its timer periods.
TEST (Vst3Host, LearnsAProgramsValuesWhilePlayingWithoutAskingForThem)
{
    auto plugin = loadVst3(), reference = loadVst3();
    ASSERT_TRUE (plugin != nullptr && reference != nullptr);
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (const int index : { 5, 1 })
    {
        SCOPED_TRACE (programTexts[(size_t) index].name);
        reference->setCurrentProgram (index);
        hostTextsOnceSettled (*reference, programTexts[(size_t) index]);
        const auto cached = [] (juce::AudioProcessor& instance) {
            std::vector<float> values;
            for (auto* parameter : instance.getParameters())
                values.push_back (parameter->getValue());
            return values;
        };

        plugin->setCurrentProgram (index);
        int turn = 0;
        for (; turn < 100 && cached (*plugin) != cached (*reference); ++turn)
        {
            fillTestSignal (buffer, 48000.0, turn * 512);
            plugin->processBlock (buffer, midi);
            pumpMessages (10);
        }
        EXPECT_LT (turn, 100) << "the host's cache never took the program's values";
    }
    plugin->releaseResources();
}

// Some hosts move the program parameter like any other (automation lanes, generic editors).
TEST (Vst3Host, SeesTheNewValuesWhenTheProgramParameterMoves)
{
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    auto* programParameter = plugin->getParameters()[16];

    programParameter->setValueNotifyingHost (3.0f / 7.0f);
    EXPECT_EQ (hostTextsOnceSettled (*plugin, programTexts[3]), expectedTexts (programTexts[3]));

    // Processing in between must not bring the old values back.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        fillTestSignal (buffer, 48000.0, block * 512);
        plugin->processBlock (buffer, midi);
    }
    pumpMessages();
    EXPECT_EQ (hostTexts (*plugin), expectedTexts (programTexts[3]));

    programParameter->setValueNotifyingHost (1.0f);
    EXPECT_EQ (hostTextsOnceSettled (*plugin, programTexts[7]), expectedTexts (programTexts[7]));
    plugin->releaseResources();
}

TEST (Vst3Host, ProcessesABlock)
{
    auto plugin = loadVst3 (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    // Mix at 0 leaves the dry signal: the output must follow the input closely.
    auto* mix = findParameter (*plugin, "Mix");
    ASSERT_NE (mix, nullptr);
    mix->setValueNotifyingHost (0.0f);

    juce::AudioBuffer<float> buffer (2, 512), dry (2, 512);
    juce::MidiBuffer midi;
    float worstDifference = 0.0f;
    for (int block = 0; block < 40; ++block)
    {
        fillTestSignal (buffer, 48000.0, block * 512);
        dry.makeCopyOf (buffer);
        plugin->processBlock (buffer, midi);
        ASSERT_LT (peakOrInfinity (buffer), 1.0f) << "block " << block;
        if (block >= 20)
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 512; ++i)
                    worstDifference = std::max (worstDifference, std::abs (buffer.getSample (channel, i) - dry.getSample (channel, i)));
    }
    EXPECT_LT (worstDifference, 0.01f);

    // A program with the wet path up keeps the output finite and bounded.
    plugin->setCurrentProgram (7);
    pumpMessages();
    float peak = 0.0f;
    for (int block = 0; block < 200; ++block)
    {
        fillTestSignal (buffer, 48000.0, block * 512);
        plugin->processBlock (buffer, midi);
        peak = std::max (peak, peakOrInfinity (buffer));
    }
    EXPECT_LT (peak, 1.0f);
    EXPECT_GT (peak, 0.01f);
    plugin->releaseResources();
}

// Ardour 7 reopens a session by choosing the program last picked from its preset menu again
// (through the program parameter, from its own thread) and only then restoring the saved state,
// before any audio runs; later it sends back to the controller whatever the plug-in reports while
// processing. The knobs moved by hand after that program must survive both, in the plug-in and in
// what the host shows.
TEST (Vst3Host, KeepsHandSetValuesWhenTheProgramArrivesJustBeforeTheState)
{
    auto first = loadVst3();
    ASSERT_NE (first, nullptr);
    first->setCurrentProgram (1);
    hostTextsOnceSettled (*first, programTexts[1]);
    findParameter (*first, "Time")->setValueNotifyingHost (0.5f);
    findParameter (*first, "Feedback")->setValueNotifyingHost (0.3f / 0.9f);
    findParameter (*first, "D-Mix")->setValueNotifyingHost (0.5f);
    findParameter (*first, "Ping-Pong")->setValueNotifyingHost (0.0f);
    pumpMessages();
    const auto handSet = hostTexts (*first);
    ASSERT_NE (handSet, expectedTexts (programTexts[1]));

    juce::MemoryBlock state;
    first->getStateInformation (state);

    auto second = loadVst3();
    ASSERT_NE (second, nullptr);
    second->prepareToPlay (48000.0, 512);
    second->setCurrentProgram (1);
    // As in Ardour, the plug-in's own message thread has told the host about the program by the
    // time the state arrives.
    juce::Thread::sleep (100);
    second->setStateInformation (state.getData(), (int) state.getSize());

    playEightBlocks (*second);

    EXPECT_EQ (hostTexts (*second), handSet);
    EXPECT_EQ (second->getCurrentProgram(), 1);
    ASSERT_NE (resaveMatching (*second, state), nullptr);
}

TEST (Vst3Host, StateTravelsToAFreshInstance)
{
    auto first = loadVst3();
    ASSERT_NE (first, nullptr);
    first->setCurrentProgram (3);
    hostTextsOnceSettled (*first, programTexts[3]);

    // A few knobs moved by hand after the program: "Dub Techno" stays the current program.
    findParameter (*first, "Room Size")->setValueNotifyingHost (0.25f);
    findParameter (*first, "Routing")->setValueNotifyingHost (1.0f);
    findParameter (*first, "Pre-Delay")->setValueNotifyingHost (0.5f);
    findParameter (*first, "Kill Dry")->setValueNotifyingHost (1.0f);
    pumpMessages();
    const auto textsBefore = hostTexts (*first);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = loadVst3();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    pumpMessages();

    EXPECT_EQ (hostTexts (*second), textsBefore);
    EXPECT_EQ (displayText (*findParameter (*second, "Routing")), "Parallel");
    EXPECT_EQ (displayText (*findParameter (*second, "Kill Dry")), "On");
    EXPECT_EQ (second->getCurrentProgram(), 3);

    const auto b = resaveMatching (*second, state);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (b->getStringAttribute ("programName"), "Dub Techno");
    EXPECT_EQ (b->getNumChildElements(), 15);
}

// A host that chose a program while its transport stood still, then set a knob, must keep that
// knob once audio runs: the wrapper must not replay the program's values over it. Width goes back
// to its value before the program, Mix to a new one, and Ping-Pong is switched back by value; once
// after the host has seen the program's values, once straight away.
TEST (Vst3Host, KeepsValuesSetAfterAProgramChosenWhileStopped)
{
    for (const bool settleFirst : { true, false })
    {
        SCOPED_TRACE (settleFirst ? "knobs set after the host saw the program" : "knobs set at once");
        auto plugin = loadVst3();
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);

        plugin->getParameters()[16]->setValueNotifyingHost (1.0f / 7.0f); // "Space Echo"
        if (settleFirst)
            EXPECT_EQ (hostTextsOnceSettled (*plugin, programTexts[1]), expectedTexts (programTexts[1]));

        findParameter (*plugin, "Width")->setValueNotifyingHost (1.0f);
        findParameter (*plugin, "Mix")->setValueNotifyingHost (1.0f);
        findParameter (*plugin, "Ping-Pong")->setValueNotifyingHost (0.0f);
        auto expected = expectedTexts (programTexts[1]);
        expected[0] = "100 %";
        expected[2] = "100 %";
        expected[11] = "Off";

        playEightBlocks (*plugin);
        EXPECT_EQ (hostTexts (*plugin), expected);

        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        const auto saved = pluginStateFromVst3State (state);
        ASSERT_NE (saved, nullptr);
        for (const auto* id : { "wet", "width", "pingPong" })
        {
            const auto* entry = saved->getChildByAttribute ("id", id);
            ASSERT_NE (entry, nullptr) << id;
            EXPECT_EQ (entry->getDoubleAttribute ("value"), std::string (id) == "pingPong" ? 0.0 : 1.0) << id;
        }
        plugin->releaseResources();
    }
}
