#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "dsp/frame/SpaceEngine.h"
#include "HostParameterSync.h"

namespace quarrick
{
/** Tells its listeners on the message thread that something changed, whichever thread says so;
    its listeners are added, removed and called on the message thread only. */
class MessageThreadBroadcaster : public juce::ChangeBroadcaster, private juce::AsyncUpdater
{
public:
    void changed() { triggerAsyncUpdate(); }

private:
    void handleAsyncUpdate() override { sendSynchronousChangeMessage(); }
};
} // namespace quarrick

/** The plug-in: parameters, state, programs and preset files around the audio engine. */
class QuarrickSpaceAudioProcessor : public juce::AudioProcessor
{
public:
    QuarrickSpaceAudioProcessor();
    ~QuarrickSpaceAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    /** The host's bypass (the wrapper's own parameter): a short crossfade to the input, with the
        engine still listening, instead of a hard switch to a frozen engine. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    /** Headless: the plug-in that hosts load (QuarrickSpacePlugin, editor layer) adds the window. */
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Writes a factory program's values to the parameters and makes it current; other indices are ignored. */
    void applyFactoryProgram (int index);
    static juce::StringArray getFactoryProgramNames();
    /** Adopts a "PARAMS" tree as the live state (host states and preset files alike). */
    void applyStateTree (const juce::ValueTree& tree);

    /** "QuarrickSpace Presets" in the user's documents folder, created when missing. */
    static juce::File getPresetFolder();
    bool savePresetToFile (const juce::File& file);
    bool loadPresetFromFile (const juce::File& file);

    /** Analysis feed for the editor: each moves up to 2048 queued samples into dest. */
    int readInputAnalysis (float* dest) noexcept { return engine.getInputAnalysis().read (dest); }
    int readOutputAnalysis (float* dest) noexcept { return engine.getOutputAnalysis().read (dest); }
    float getDuckingReductionDb() const noexcept { return engine.getDuckingReductionDb(); }
    double getCurrentSampleRate() const noexcept { return engine.getSampleRate(); }
    bool isSleeping() const noexcept { return engine.isSleeping(); }

    juce::String getCurrentProgramName() const;
    /** Tells its listeners, on the message thread, that the current program may have changed: a
        program applied, a state or a preset loaded, from whichever thread the host used. */
    juce::ChangeBroadcaster& getProgramChangeBroadcaster() noexcept { return programChanges; }
    const quarrick::SpaceEngine& getEngine() const noexcept { return engine; }

    juce::AudioProcessorValueTreeState parameters;

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    /** The engine reads each parameter's value where the parameter keeps it. */
    quarrick::EngineParameters engineParameters() const;
    double readHostTempo() const;
    void processInPieces (juce::AudioBuffer<float>& buffer, bool bypassed);
    void setParameterPlain (const char* id, float plainValue);
    juce::ValueTree copyStateForSaving();
    /** The last step of every load: program name, then applyStateTree. False for an invalid tree. */
    bool adoptState (const juce::ValueTree& tree);

    quarrick::SpaceEngine engine;
    // Hosts change programs, save and restore from more than one thread; these never run on the
    // audio thread, which takes no lock.
    mutable juce::CriticalSection stateLock;
    juce::String currentProgramName { "Default" };
    quarrick::HostParameterSync hostSync { *this };
    quarrick::MessageThreadBroadcaster programChanges;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuarrickSpaceAudioProcessor)
};
