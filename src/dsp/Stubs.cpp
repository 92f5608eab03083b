// Placeholder stage bodies: pass-through until the real stages land.
#include "DriveStage.h"
#include "FdnReverb.h"
#include "OutputStage.h"
#include "PreDelay.h"
#include "TapeDelay.h"

namespace quarrick
{
// The factor 1 is an exponent, so two channels run at 2^1 = 2 times the rate through IIR half-band
// filters; the last argument asks for a whole-sample latency.
DriveStage::DriveStage() : oversampler (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, true) {}
void DriveStage::prepare (double, int) {}
void DriveStage::reset() noexcept {}
void DriveStage::setDrive (float) noexcept {}
void DriveStage::snapDrive (float) noexcept {}
void DriveStage::process (juce::AudioBuffer<float>&, int, int) noexcept {}

// getMaxDelaySamples reports this capacity, 960000 at 48000 Hz, and gives 0 until prepare has run.
void TapeDelay::prepare (double sampleRate, int) { maxDelaySamples = (int) std::ceil (20.0 * sampleRate); }
void TapeDelay::reset() noexcept {}
float TapeDelay::computeDelaySamples (float syncIndex, double bpm, double sampleRate, int maxDelay) noexcept
{
    static constexpr double wholeNotes[] = { 0.015625, 0.03125, 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0 };
    const int index = juce::jlimit (0, 8, juce::roundToInt (syncIndex));
    // Seconds per beat times four beats gives a whole note, which the table entry scales. Index 4
    // at 120 bpm and 48000 Hz: 0.5 x 4 x 0.25 x 48000 = 24000 samples. The tempo must be above
    // zero, which the engine ensures by using 120 for anything up to 1.
    const double x = (60.0 / bpm) * 4.0 * wholeNotes[index] * sampleRate;
    return x < 1.0 ? 1.0f : (float) std::min ((double) maxDelay - 2.0, x);
}
void TapeDelay::setTargets (const Targets&) noexcept {}
void TapeDelay::snapTargets (const Targets&) noexcept {}
void TapeDelay::process (const juce::AudioBuffer<float>&, juce::AudioBuffer<float>& out, int c, int n, const std::atomic<float>&) noexcept
{
    // The echo goes to a buffer of its own, so an empty body would leave old contents there to be
    // heard as echo; clearing makes it silent.
    for (int ch = 0; ch < c; ++ch)
        out.clear (ch, 0, n);
}

void PreDelay::prepare (double rate, int) { sampleRate = rate; }
void PreDelay::reset() noexcept {}
void PreDelay::setDelayMs (float) noexcept {}
void PreDelay::snapDelayMs (float) noexcept {}
void PreDelay::process (juce::AudioBuffer<float>&, int, int) noexcept {}

// A rate of 8000 or less, including exactly 8000, is replaced by 44100, so later code can count on
// a usable rate.
void FdnReverb::prepare (double rate) { sampleRate = rate > 8000.0 ? rate : 44100.0; prepared = true; }
void FdnReverb::reset() noexcept {}
void FdnReverb::setSizeAndDamping (float, float) noexcept {}
void FdnReverb::process (float*, float*, int) noexcept {}

void OutputStage::prepare (double, int) {}
void OutputStage::reset() noexcept {}
void OutputStage::setTargets (const Targets&) noexcept {}
void OutputStage::snapTargets (const Targets&) noexcept {}
void OutputStage::feedSerial (juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&, int, int) noexcept {}
void OutputStage::assembleWet (juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&, int, int) noexcept {}
void OutputStage::processWidth (juce::AudioBuffer<float>&, int, int) noexcept {}
float OutputStage::mixOutput (juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&, int, int, float) noexcept { return 0.0f; }
} // namespace quarrick
