#include "TapeDelay.h"

// Placeholder: passes audio through until the real stage lands.
namespace quarrick
{
void TapeDelay::prepare (double sampleRate, int) { maxDelaySamples = (int) std::ceil (20.0 * sampleRate); }
void TapeDelay::reset() noexcept {}
float TapeDelay::computeDelaySamples (float syncIndex, double bpm, double sampleRate, int maxDelay) noexcept
{
    static constexpr double wholeNotes[] = { 0.015625, 0.03125, 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0 };
    const int index = juce::jlimit (0, 8, juce::roundToInt (syncIndex));
    const double x = (60.0 / bpm) * 4.0 * wholeNotes[index] * sampleRate;
    return x < 1.0 ? 1.0f : (float) std::min ((double) maxDelay - 2.0, x);
}
void TapeDelay::setTargets (const Targets&) noexcept {}
void TapeDelay::snapTargets (const Targets&) noexcept {}
void TapeDelay::process (const juce::AudioBuffer<float>&, juce::AudioBuffer<float>& out, int c, int n, const std::atomic<float>&) noexcept
{
    for (int ch = 0; ch < c; ++ch)
        out.clear (ch, 0, n);
}
} // namespace quarrick
