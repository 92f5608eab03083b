#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace quarrick
{
/** Keeps the host's view of the parameters in step with the plug-in after a program and a restore.

    JUCE 7's VST3 wrapper passes a parameter change to the host's edit controller at once only when
    it happens on the plug-in's message thread. On Linux that thread is JUCE's own until an editor
    opens, so a change made on the host's thread (a program chosen through the host's program
    parameter) is also queued and reported to the host at the end of the next audio block (our
    wrapper patch tells the host about the program itself, on the host's thread). A state restored
    before that block (Ardour re-selects its last preset, then restores the saved state) does not
    replace the queued program values, because the wrapper mutes reports while it restores. The
    block would then report the program's values as the plug-in's own, and Ardour sends them back,
    undoing the restore. The restored values are queued again at the first call from the host's
    thread after the restore, where the wrapper no longer mutes them.

    Nothing is reported from the message thread: the host would take such reports later than,
    and over, values it sets itself.
*/
class HostParameterSync
{
public:
    explicit HostParameterSync (juce::AudioProcessor& processorToSync) : processor (processorToSync) {}

    /** Call after a program wrote the parameters. */
    void programApplied()
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            programUnreported.store (true, std::memory_order_relaxed);
    }

    /** Call after a restored state wrote the parameters. */
    void stateRestored()
    {
        if (programUnreported.load (std::memory_order_relaxed) && ! juce::MessageManager::existsAndIsCurrentThread())
            restoreUnreported.store (true, std::memory_order_relaxed);
    }

    /** Audio thread, once per block: the wrapper has reported what was queued. */
    void blockProcessed() noexcept
    {
        if (programUnreported.load (std::memory_order_relaxed))
            programUnreported.store (false, std::memory_order_relaxed);
    }

    /** Call from a host call on the host's thread that may follow a restore (JUCE's edit
        controller asks for the current program while it takes up a restored state). */
    void reportRestoredValues()
    {
        if (juce::MessageManager::existsAndIsCurrentThread() || ! restoreUnreported.exchange (false))
            return;
        for (auto* parameter : processor.getParameters())
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
    }

private:
    juce::AudioProcessor& processor;
    std::atomic<bool> programUnreported { false }, restoreUnreported { false };
};
} // namespace quarrick
