#include <gtest/gtest.h>
#include "ProcessorTestHelpers.h"
#include "processor/ParameterIds.h"

#include <thread>

using namespace quarrick;
using namespace quarrick::test;

// A VST3 host's thread is not the plug-in's message thread on Linux; what the plug-in reports from
// there the wrapper queues for the host. After a program chosen from the host's thread and a state
// restored right after it, the restored values must be queued again (once) when the host next asks
// for the program from its thread, and nothing extra may be reported in any other case.
namespace
{
template <typename Function>
void onHostThread (Function&& function)
{
    std::thread thread (std::forward<Function> (function));
    thread.join();
}

struct ReportsFromHostThread : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            reports.emplace_back (index, value);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<std::pair<int, float>> reports;
};

juce::MemoryBlock handSetAfterSpaceEcho()
{
    QuarrickSpaceAudioProcessor source;
    source.setCurrentProgram (1);
    setPlain (source, ids::delayFeedback, 0.3f);
    setPlain (source, ids::pingPong, 0.0f);
    return saveState (source);
}
} // namespace

TEST (HostParameterSync, RequeuesARestoreOnlyWhenItFollowsAnUnreportedProgram)
{
    struct Case
    {
        const char* name;
        bool programBefore, blockBetween, askOnMessageThread;
        size_t expectedReports;
    };
    const Case cases[] = {
        { "program, state, asked from the host's thread", true, false, false, 15 },
        { "a block reported the program before the state", true, true, false, 0 },
        { "asked on the message thread", true, false, true, 0 },
        { "a state with no program before it", false, false, false, 0 },
    };

    const auto state = handSetAfterSpaceEcho();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuarrickSpaceAudioProcessor p;
        p.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        buffer.clear();

        onHostThread ([&] {
            if (c.programBefore)
                p.setCurrentProgram (1);
        });
        if (c.blockBetween)
            p.processBlock (buffer, midi);
        onHostThread ([&] { loadState (p, state); });

        ReportsFromHostThread listener;
        p.addListener (&listener);
        const auto ask = [&p] { EXPECT_EQ (p.getCurrentProgram(), 1); };
        if (c.askOnMessageThread)
            ask();
        else
            onHostThread (ask);

        ASSERT_EQ (listener.reports.size(), c.expectedReports);
        for (const auto& [index, value] : listener.reports)
            EXPECT_FLOAT_EQ (value, p.getParameters()[index]->getValue());
        if (c.expectedReports > 0)
        {
            EXPECT_FLOAT_EQ (plainValue (p, ids::delayFeedback), 0.3f);
            listener.reports.clear();
            onHostThread (ask);
            EXPECT_TRUE (listener.reports.empty()) << "queued again a second time";
        }
        p.removeListener (&listener);
    }
}
