// Everything a session does at once: the audio thread processes without pause while the host
// automates every parameter from two threads and the message thread applies programs, saves and
// restores state, loads presets and runs the editor's display work. Built with ThreadSanitizer in
// CI (scripts/sanitizers.sh thread); QUARRICK_STRESS_SECONDS sets how long it runs.
#include <gtest/gtest.h>
#include <thread>

#include "ProcessorTestHelpers.h"
#include "editor/PluginEditor.h"
#include "editor/QuarrickSpacePlugin.h"
#include "ui/SpaceScope.h"

using namespace quarrick::test;

namespace
{
double stressSeconds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("QUARRICK_STRESS_SECONDS", "1.5");
    return juce::jlimit (0.1, 3600.0, text.getDoubleValue());
}

template <typename Type>
Type* findDescendant (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*> (child))
            return typed;
        if (auto* deeper = findDescendant<Type> (*child))
            return deeper;
    }
    return nullptr;
}

/** A host automating parameters from its own thread, now and then inside a gesture. */
void automate (QuarrickSpaceAudioProcessor& processor, std::atomic<bool>& running, juce::int64 seed,
               std::atomic<int>& writes)
{
    juce::Random random (seed);
    const auto& parameters = processor.getParameters();
    while (running.load())
    {
        auto* parameter = parameters[random.nextInt (parameters.size())];
        const bool gesture = random.nextInt (8) == 0;
        if (gesture)
            parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (random.nextFloat());
        if (gesture)
            parameter->endChangeGesture();

        // Hosts ask for the tail from any thread.
        const auto tail = processor.getTailLengthSeconds();
        EXPECT_TRUE (tail == 0.0 || tail == 40.0);
        writes.fetch_add (1);
        std::this_thread::sleep_for (std::chrono::microseconds (50 + random.nextInt (200)));
    }
}
} // namespace

TEST (ConcurrencyStress, AudioRunsWhileEverythingElseHappensAtOnce)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    QuarrickSpacePlugin processor;
    processor.prepareToPlay (rate, blockSize);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    auto* scope = findDescendant<SpaceScope> (*editor);
    ASSERT_NE (scope, nullptr);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, badBlocks { 0 }, writes { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (1);
        const auto& parameters = processor.getParameters();
        while (running.load())
        {
            // A VST3 host's automation arrives on the audio thread, just before the block.
            parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (channel, i, (random.nextFloat() * 2.0f - 1.0f) * (blocks % 50 < 25 ? 0.5f : 0.0f));
            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)) || std::abs (buffer.getSample (channel, i)) >= 1.0f)
                        ++badBlocks;
            ++blocks;
        }
    });

    std::thread hostA ([&] { automate (processor, running, 2, writes); });
    std::thread hostB ([&] { automate (processor, running, 3, writes); });

    // The message thread: programs, state, presets and the editor's display work, interleaved.
    const juce::TemporaryFile preset (".xml");
    juce::Random random (4);
    int actions = 0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + stressSeconds() * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        switch (random.nextInt (6))
        {
            case 0: processor.applyFactoryProgram (random.nextInt (8)); break;
            case 1: processor.setCurrentProgram (random.nextInt (10) - 1); break;
            case 2:
            {
                const auto state = saveState (processor);
                loadState (processor, state);
                break;
            }
            case 3:
                EXPECT_TRUE (processor.savePresetToFile (preset.getFile()));
                EXPECT_TRUE (processor.loadPresetFromFile (preset.getFile()));
                break;
            case 4: scope->analyseNewSamples(); break;
            default:
                if (actions % 10 == 0)
                    editor->createComponentSnapshot (editor->getLocalBounds());
                break;
        }
        ++actions;
        std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (300)));
    }

    running = false;
    audio.join();
    hostA.join();
    hostB.join();

    EXPECT_EQ (badBlocks.load(), 0) << "samples non-finite or at or above magnitude 1";
    EXPECT_GT (blocks.load(), 10);
    EXPECT_GT (writes.load(), 10);
    EXPECT_GT (actions, 10);

    // Afterwards the instance still saves and restores a complete state.
    QuarrickSpaceAudioProcessor fresh;
    loadState (fresh, saveState (processor));
    EXPECT_EQ (saveState (fresh), saveState (processor));

    editor.reset();
    processor.releaseResources();
}

// Hosts do not keep to the message thread: Ardour sets the program from its own thread while
// another saves or restores the state. Every state saved must then be one whole program, never a
// mixture, and nothing may race on the program name.
TEST (ConcurrencyStress, ProgramChangesAgainstStateSavesAndRestores)
{
    std::vector<juce::MemoryBlock> programStates;
    for (int i = 0; i < 8; ++i)
    {
        QuarrickSpaceAudioProcessor reference;
        reference.setCurrentProgram (i);
        programStates.push_back (saveState (reference));
    }

    QuarrickSpaceAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, programChanges { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (5);
        while (running.load())
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (channel, i, random.nextFloat() * 0.5f - 0.25f);
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    std::thread programs ([&] {
        juce::Random random (6);
        while (running.load())
        {
            processor.setCurrentProgram (random.nextInt (8));
            EXPECT_GE (processor.getCurrentProgram(), 0);
            EXPECT_TRUE (processor.getProgramName (random.nextInt (8)).isNotEmpty());
            EXPECT_TRUE (processor.getCurrentProgramName().isNotEmpty());
            ++programChanges;
        }
    });

    juce::Random random (7);
    int mixtures = 0, saves = 0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + stressSeconds() * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        const auto saved = saveState (processor);
        if (std::find (programStates.begin(), programStates.end(), saved) == programStates.end())
            ++mixtures;
        ++saves;
        loadState (processor, programStates[(size_t) random.nextInt (8)]);
    }

    running = false;
    audio.join();
    programs.join();

    EXPECT_EQ (mixtures, 0) << "of " << saves << " saved states held no single program";
    EXPECT_GT (saves, 10);
    EXPECT_GT (programChanges.load(), 10);
    EXPECT_GT (blocks.load(), 10);
}
