// A user of a JUCE-based host (Tracktion Waveform, JUCE's plug-in host) changes programs and
// knobs, then closes the plug-in at once. JUCE's host queues a restart that reaches it from another
// thread than its own and runs it later on the instance, deleted by then: the module must make
// every call into the host's component handler on the host's thread. Under AddressSanitizer a
// late one shows as a heap-use-after-free; in a release build now and then as a crash.
#include <gtest/gtest.h>
#include "HostSupport.h"

using namespace quarrick::host;

TEST (Vst3Host, ClosingRightAfterProgramAndKnobChangesLeavesNothingForTheHostToRunLater)
{
#if QUARRICK_ADDRESS_SANITIZER
    constexpr int rounds = 200;
#else
    constexpr int rounds = 40;
#endif
    juce::Random random (21);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (int round = 0; round < rounds; ++round)
    {
        auto plugin = loadVst3();
        ASSERT_NE (plugin, nullptr);
        const auto programs = plugin->getNumPrograms();
        plugin->setCurrentProgram (1 + round % (programs - 1));
        findParameter (*plugin, "Mix")->setValueNotifyingHost (random.nextFloat());
        if (round % 2 == 0)
            pumpMessages (1 + random.nextInt (5));
        plugin->setCurrentProgram (random.nextInt (programs));
        findParameter (*plugin, "Time")->setValueNotifyingHost (random.nextFloat());
        plugin.reset();
        // The host's message loop runs on: whatever the instance left queued runs now.
        pumpMessages (100);
    }
    std::printf ("close after a program: %d rounds in %.1f s\n", rounds, (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
}
