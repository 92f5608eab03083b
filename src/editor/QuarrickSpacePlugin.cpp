/*
 * Supplies the factory function that JUCE's wrappers call and the window the plug-in opens.
 */
#include "QuarrickSpacePlugin.h"
#include "PluginEditor.h"

juce::AudioProcessorEditor* QuarrickSpacePlugin::createEditor()
{
    return new QuarrickSpaceAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuarrickSpacePlugin();
}
