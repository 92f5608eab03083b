/*
 * The bodies here are empty, so calling them leaves every buffer and all member state as it was,
 * and they can run in any order. mixOutput also changes neither buffer and returns a constant
 * 0.0f.
 */
#include "OutputStage.h"

// Placeholder: passes audio through until the real stage lands.
namespace quarrick
{
void OutputStage::prepare (double, int) {}
void OutputStage::reset() noexcept {}
void OutputStage::setTargets (const Targets&) noexcept {}
void OutputStage::snapTargets (const Targets&) noexcept {}
void OutputStage::feedSerial (juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&, int, int) noexcept {}
void OutputStage::assembleWet (juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&, int, int) noexcept {}
void OutputStage::processWidth (juce::AudioBuffer<float>&, int, int) noexcept {}
float OutputStage::mixOutput (juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&, int, int, float) noexcept { return 0.0f; }
} // namespace quarrick
