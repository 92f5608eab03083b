/*
 * Moves state and parameter values in and out of a processor for the tests, through the same calls
 * a host uses where possible, with values in plain units.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "processor/PluginProcessor.h"

namespace quarrick::test
{
inline juce::MemoryBlock saveState (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// The text must be well-formed, since the parsed tree is dereferenced to build the block.
inline juce::MemoryBlock stateFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    const auto xml = juce::parseXML (xmlText);
    jassert (xml != nullptr);
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

inline void loadState (juce::AudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

inline float plainValue (QuarrickSpaceAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// The host-facing setter takes 0 to 1, so the plain value is converted through the parameter's own
// range first.
inline void setPlain (QuarrickSpaceAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline juce::String displayText (QuarrickSpaceAudioProcessor& p, const char* id)
{
    auto* param = p.parameters.getParameter (id);
    return param->getText (param->getValue(), 64);
}
} // namespace quarrick::test
