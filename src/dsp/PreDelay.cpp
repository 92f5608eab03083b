#include "PreDelay.h"

// Placeholder: passes audio through until the real stage lands.
namespace quarrick
{
void PreDelay::prepare (double rate, int) { sampleRate = rate; }
void PreDelay::reset() noexcept {}
void PreDelay::setDelayMs (float) noexcept {}
void PreDelay::snapDelayMs (float) noexcept {}
void PreDelay::process (juce::AudioBuffer<float>&, int, int) noexcept {}
} // namespace quarrick
