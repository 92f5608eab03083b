#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#if defined(__SANITIZE_ADDRESS__)
 #define QUARRICK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define QUARRICK_ADDRESS_SANITIZER 1
 #endif
#endif

namespace quarrick::host
{
/** The built bundles; QUARRICK_VST3_BUNDLE and QUARRICK_LV2_BUNDLE in the environment point elsewhere. */
juce::File vst3Bundle();
juce::File lv2Bundle();
juce::String lv2Uri();

/** The plug-in formats of this host, alive from the first use until shutdown(). */
juce::VST3PluginFormat& vst3Format();
juce::LV2PluginFormat& lv2Format();
void shutdown();

/** What a host's scan of the bundle reports; empty when the scan finds nothing. */
juce::OwnedArray<juce::PluginDescription> scanVst3();
juce::OwnedArray<juce::PluginDescription> scanLv2();

/** A new instance through the host's factory path; fails the calling test when loading fails. */
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double sampleRate = 48000.0, int blockSize = 512);
std::unique_ptr<juce::AudioPluginInstance> loadLv2 (double sampleRate = 48000.0, int blockSize = 512);

/** Lets queued messages, timers and the plug-in's asynchronous host updates run. */
void pumpMessages (int milliseconds = 50);

/** The parameter the host lists under this name, or nullptr. */
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& instance, const juce::String& name);

/** The text the host shows for a parameter's current value. */
juce::String displayText (const juce::AudioProcessorParameter& parameter);

/** Fills a stereo or mono buffer with a quiet two-tone signal starting at sample `offset`. */
void fillTestSignal (juce::AudioBuffer<float>& buffer, double sampleRate, juce::int64 offset = 0);

/** One stretch of the stereo test signal at 48 kHz, and what two instances made of it: `whole` in
    one block, `pieces` in blocks of at most `prepared` frames. */
struct WholeAndPieces
{
    juce::AudioBuffer<float> input, whole, pieces;
};
WholeAndPieces playWholeAndInPieces (juce::AudioProcessor& whole, juce::AudioProcessor& pieces, int samples, int prepared,
                                     juce::int64 offset);

/** Largest magnitude in the buffer, or infinity when any sample is not finite. */
float peakOrInfinity (const juce::AudioBuffer<float>& buffer);

/** The plug-in's own "PARAMS" tree found inside a host's VST3 state (the wrapper nests it). */
std::unique_ptr<juce::XmlElement> pluginStateFromVst3State (const juce::MemoryBlock& hostState);

/** The bytes the host hands IComponent::setState, taken from or put into a JUCE host's state. */
juce::MemoryBlock componentStateFromVst3State (const juce::MemoryBlock& hostState);
juce::MemoryBlock vst3StateWithComponentState (const juce::MemoryBlock& componentState);
} // namespace quarrick::host
