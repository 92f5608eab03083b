#include "HostSupport.h"
#include <gtest/gtest.h>

namespace quarrick::host
{
namespace
{
    // A variable that is set but empty counts as unset, so the fallback applies.
    juce::File fromEnvironmentOr (const char* variable, const juce::File& fallback)
    {
        const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
        return value.isNotEmpty() ? juce::File (value) : fallback;
    }

    struct Formats
    {
        juce::VST3PluginFormat vst3;
        juce::LV2PluginFormat lv2;
    };

    // Hands out the pointer itself, not the object, so that shutdown() can reset it. A call after
    // that builds fresh formats.
    std::unique_ptr<Formats>& formats()
    {
        static std::unique_ptr<Formats> instance;
        if (instance == nullptr)
            instance = std::make_unique<Formats>();
        return instance;
    }

    // Records a non-fatal test failure and returns nullptr when the list is empty or creation
    // fails, so callers must still check the result.
    std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::AudioPluginFormat& format,
                                                            const juce::OwnedArray<juce::PluginDescription>& found,
                                                            double sampleRate, int blockSize)
    {
        if (found.isEmpty())
        {
            ADD_FAILURE() << "the " << format.getName() << " scan found no plug-in";
            return nullptr;
        }

        juce::String error;
        auto instance = format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);
        if (instance == nullptr)
            ADD_FAILURE() << format.getName() << " instance failed: " << error;
        return instance;
    }
} // namespace

juce::File vst3Bundle()
{
    // The binary sits in <bundle>/Contents/<arch>/.
    const auto binary = juce::File (QUARRICK_VST3_BINARY);
    // Three steps up from the file: the arch folder, Contents, then the bundle.
    return fromEnvironmentOr ("QUARRICK_VST3_BUNDLE", binary.getParentDirectory().getParentDirectory().getParentDirectory());
}

juce::File lv2Bundle()
{
    return fromEnvironmentOr ("QUARRICK_LV2_BUNDLE", juce::File (QUARRICK_LV2_BINARY).getParentDirectory());
}

juce::String lv2Uri()
{
    return QUARRICK_LV2_URI;
}

juce::VST3PluginFormat& vst3Format() { return formats()->vst3; }
juce::LV2PluginFormat& lv2Format() { return formats()->lv2; }

// Without this call the static pointer would destroy the formats after main returns, when the
// message manager is already gone.
void shutdown()
{
    formats().reset();
}

juce::OwnedArray<juce::PluginDescription> scanVst3()
{
    juce::OwnedArray<juce::PluginDescription> found;
    vst3Format().findAllTypesForFile (found, vst3Bundle().getFullPathName());
    return found;
}

juce::OwnedArray<juce::PluginDescription> scanLv2()
{
    // Like a DAW: add the bundle's folder to the search path, then look the plug-in up by its URI.
    lv2Format().searchPathsForPlugins (juce::FileSearchPath (lv2Bundle().getParentDirectory().getFullPathName()), false, false);
    juce::OwnedArray<juce::PluginDescription> found;
    lv2Format().findAllTypesForFile (found, lv2Uri());
    return found;
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double sampleRate, int blockSize)
{
    // Runs once per process and copies the description out before the scan's array dies. A failed
    // scan is remembered too, as an empty description.
    static const auto found = [] { auto f = scanVst3(); return f.isEmpty() ? juce::PluginDescription() : *f.getFirst(); }();
    juce::OwnedArray<juce::PluginDescription> descriptions;
    // An empty identifier marks the failed scan; the list then stays empty and instantiate()
    // reports it.
    if (found.fileOrIdentifier.isNotEmpty())
        descriptions.add (std::make_unique<juce::PluginDescription> (found));
    return instantiate (vst3Format(), descriptions, sampleRate, blockSize);
}

std::unique_ptr<juce::AudioPluginInstance> loadLv2 (double sampleRate, int blockSize)
{
    static const auto found = [] { auto f = scanLv2(); return f.isEmpty() ? juce::PluginDescription() : *f.getFirst(); }();
    juce::OwnedArray<juce::PluginDescription> descriptions;
    if (found.fileOrIdentifier.isNotEmpty())
        descriptions.add (std::make_unique<juce::PluginDescription> (found));
    return instantiate (lv2Format(), descriptions, sampleRate, blockSize);
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (256) == name)
            return parameter;
    return nullptr;
}

juce::String displayText (const juce::AudioProcessorParameter& parameter)
{
    return parameter.getText (parameter.getValue(), 256);
}

void fillTestSignal (juce::AudioBuffer<float>& buffer, double sampleRate, juce::int64 offset)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Time counts from the stream's start, so a caller that advances offset by each
            // block's length gets tones without a phase jump.
            const auto t = (double) (offset + i) / sampleRate;
            // The second tone is 1375 Hz on channel 0 and 1425 Hz on channel 1, so the channels
            // differ. The sum stays within 0.4.
            samples[i] = (float) (0.2 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)
                                  + 0.2 * std::sin (juce::MathConstants<double>::twoPi * (1375.0 + 50.0 * channel) * t));
        }
    }
}

WholeAndPieces playWholeAndInPieces (juce::AudioProcessor& whole, juce::AudioProcessor& pieces, int samples, int prepared,
                                     juce::int64 offset)
{
    WholeAndPieces played;
    played.input.setSize (2, samples);
    fillTestSignal (played.input, 48000.0, offset);
    played.whole = played.input;
    played.pieces = played.input;
    juce::MidiBuffer midi;
    whole.processBlock (played.whole, midi);
    for (int start = 0; start < samples; start += prepared)
    {
        juce::AudioBuffer<float> view (played.pieces.getArrayOfWritePointers(), 2, start, std::min (prepared, samples - start));
        pieces.processBlock (view, midi);
    }
    return played;
}

float peakOrInfinity (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // std::max (peak, NaN) returns peak, so a NaN would go unnoticed without this test.
            if (! std::isfinite (samples[i]))
                return std::numeric_limits<float>::infinity();
            peak = std::max (peak, std::abs (samples[i]));
        }
    }
    return peak;
}

juce::MemoryBlock componentStateFromVst3State (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock componentState;
    const auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    // Foreign data, a missing child or bad base64 all give an empty block; the reset drops partly
    // decoded bytes.
    if (const auto* component = outer != nullptr ? outer->getChildByName ("IComponent") : nullptr)
        if (! componentState.fromBase64Encoding (component->getAllSubText()))
            componentState.reset();
    return componentState;
}

juce::MemoryBlock vst3StateWithComponentState (const juce::MemoryBlock& componentState)
{
    juce::XmlElement outer ("VST3PluginState");
    outer.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (outer, hostState);
    return hostState;
}

std::unique_ptr<juce::XmlElement> pluginStateFromVst3State (const juce::MemoryBlock& hostState)
{
    // The wrapper writes the plug-in's own block first and its private data after it.
    const auto componentState = componentStateFromVst3State (hostState);
    if (componentState.isEmpty())
        return nullptr;
    // The binary XML header stores the text's length, so the wrapper's data behind it is ignored.
    return juce::AudioProcessor::getXmlFromBinary (componentState.getData(), (int) componentState.getSize());
}
} // namespace quarrick::host
