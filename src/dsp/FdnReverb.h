#pragma once

#include <array>
#include <vector>
#include "OnePole.h"

namespace quarrick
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
    const std::array<float, numLines>& getFeedbackGains() const noexcept { return feedbackGain; }
    const std::array<float, numLines>& getTargetDelays() const noexcept { return targetDelay; }
    const std::array<float, numLines>& getCurrentDelays() const noexcept { return currentDelay; }
    const std::array<int, numLines>& getLineLengths() const noexcept { return lineLength; }
    const std::array<int, numDiffusers>& getDiffuserLengths() const noexcept { return diffuserLength; }
    std::array<OnePole, numLines> getDampingFilters() const noexcept;

private:
    // Work is done in chunks: the diffusers and the modulation run ahead over a chunk, then the
    // network runs sample by sample on all eight lines at once.
    static constexpr int chunkSamples = 64;

    void diffuse (float* mono, int numSamples) noexcept;
    void runModulation (float* phaseOut, float* sinOut, float* cosOut, int numSamples) noexcept;

    bool prepared = false;
    double sampleRate = 48000.0;

    // All lines in one buffer; each line keeps one extra slot mirroring its first sample, so an
    // interpolated read never wraps.
    std::vector<float> lineStorage;
    std::array<int, numLines> lineStart {};
    std::array<int, numLines> lineLength {};
    alignas (32) std::array<int, numLines> writePos {};
    alignas (32) std::array<float, numLines> currentDelay {};
    alignas (32) std::array<float, numLines> targetDelay {};
    alignas (32) std::array<float, numLines> feedbackGain {};
    alignas (32) std::array<float, numLines> maxDelay {};
    alignas (32) std::array<float, numLines> lengthAsFloat {};
    alignas (32) std::array<float, numLines> dampingGain { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    alignas (32) std::array<float, numLines> dampingPole {}, dampingState {};
    alignas (32) std::array<float, numLines> lowGain { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    alignas (32) std::array<float, numLines> lowPole {}, lowState {};
    float delaySmoothing = 0.002f;

    std::array<std::vector<float>, numDiffusers> diffusers;
    std::array<int, numDiffusers> diffuserLength {};
    std::array<int, numDiffusers> diffuserPos {};
    float diffusion = 0.58f;

    float lfoPhase = 0.0f;
    float lfoIncrement = 0.0f;
    float modulationDepth = 24.0f;

    alignas (32) std::array<float, chunkSamples> chunkMono {}, chunkPhase {}, chunkSin {}, chunkCos {};
};
} // namespace quarrick
