#pragma once

#include <array>
#include <vector>
#include <juce_audio_basics/juce_audio_basics.h>
#include "dsp/primitives/OnePole.h"
#include "dsp/primitives/LineMoves.h"

namespace quarrick::reference
{
/** Eight modulated delay lines mixed by a Hadamard matrix, fed through four all-pass diffusers.
    Hears the mono sum of its input and adds a decorrelated stereo tail to it. */
class FdnReverb
{
public:
    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 4;

    void prepare (double sampleRate);
    /** Silences the tail; size and damping settings are kept. */
    void reset() noexcept;
    void setSizeAndDamping (float size, float damping) noexcept;
    /** In place. left and right may point at the same channel (mono). */
    void process (float* left, float* right, int numSamples) noexcept;

    bool isPrepared() const noexcept { return prepared; }
    double getSampleRate() const noexcept { return sampleRate; }
    /** The loop gains and damping that the settings ask for; a change ramps to them over 25 ms. */
    const std::array<float, numLines>& getFeedbackGains() const noexcept { return targetGain; }
    const std::array<float, numLines>& getTargetDelays() const noexcept { return targetDelay; }
    const std::array<float, numLines>& getCurrentDelays() const noexcept { return currentDelay; }
    const std::array<int, numLines>& getLineLengths() const noexcept { return lineLength; }
    const std::array<int, numDiffusers>& getDiffuserLengths() const noexcept { return diffuserLength; }
    std::array<OnePole, numLines> getDampingFilters() const noexcept;

private:
    bool prepared = false;
    double sampleRate = 48000.0;
    std::array<std::vector<float>, numLines> lines;
    std::array<int, numLines> lineLength {};
    std::array<int, numLines> writePos {};
    std::array<float, numLines> currentDelay {};
    std::array<float, numLines> targetDelay {};
    std::array<float, numLines> feedbackGain {};
    std::array<float, numLines> targetGain {};
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    std::array<Smoother, numLines> gainSmoothed;
    Smoother dampingPoleSmoothed;
    bool heardSinceReset = false; // what it holds since its reset is not silence
    LineMoves<numLines> lineMoves;
    std::array<OnePole, numLines> dampingFilter {};
    std::array<OnePole, numLines> lowFilter {};
    std::array<std::vector<float>, numDiffusers> diffusers;
    std::array<int, numDiffusers> diffuserLength {};
    std::array<int, numDiffusers> diffuserPos {};
    float diffusion = 0.58f;
    float lfoPhase = 0.0f;
    float lfoIncrement = 0.0f;
    float modulationDepth = 24.0f;
};
} // namespace quarrick::reference
