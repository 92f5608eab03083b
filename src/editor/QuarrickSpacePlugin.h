#pragma once

#include "processor/PluginProcessor.h"

/** What hosts load: the processor with its window. The processor itself stays headless, so the
    renderer, the benchmarks and the processor's tests link no editor or ui code. */
class QuarrickSpacePlugin final : public QuarrickSpaceAudioProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
};
