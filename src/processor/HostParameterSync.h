#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quarrick
{
/** Tells the host every parameter value again, from the message thread.

    JUCE 7's VST3 wrapper passes a parameter change to the host's edit controller only when it
    happens on the plug-in's message thread. On Linux that thread is JUCE's own until an editor
    opens, so a program chosen through the host's program parameter (which arrives on the host's
    thread) would leave the host showing the old values.
*/
class HostParameterSync : private juce::AsyncUpdater
{
public:
    explicit HostParameterSync (juce::AudioProcessor& processorToSync) : processor (processorToSync) {}
    ~HostParameterSync() override { cancelPendingUpdate(); }

    /** Call after writing parameters; does nothing when already on the message thread. */
    void announceIfOffMessageThread()
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            triggerAsyncUpdate();
    }

private:
    void handleAsyncUpdate() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
    }

    juce::AudioProcessor& processor;
};
} // namespace quarrick
