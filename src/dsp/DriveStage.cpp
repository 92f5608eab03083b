#include "DriveStage.h"

// Placeholder: passes audio through until the real stage lands.
namespace quarrick
{
DriveStage::DriveStage() : oversampler (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, true) {}
void DriveStage::prepare (double, int) {}
void DriveStage::reset() noexcept {}
void DriveStage::setDrive (float) noexcept {}
void DriveStage::snapDrive (float) noexcept {}
void DriveStage::process (juce::AudioBuffer<float>&, int, int) noexcept {}
} // namespace quarrick
