#pragma once

#include <array>
#include <vector>
#include <juce_audio_basics/juce_audio_basics.h>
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
    /** reset() for a block with little time to spare: the lines are cleared a slice at a time by
        clearSome() and, whatever is left, at the start of the next process(). */
    void resetLater() noexcept;
    /** Clears up to count more samples of the lines that resetLater() left. */
    void clearSome (int count) noexcept;
    void setSizeAndDamping (float size, float damping) noexcept;
    /** In place. left and right may point at the same channel (mono). */
    void process (float* left, float* right, int numSamples) noexcept;

    bool isPrepared() const noexcept { return prepared; }
    double getSampleRate() const noexcept { return sampleRate; }
    /** The loop gains and damping that the settings ask for; a change ramps to them over 25 ms. */
    const std::array<float, numLines>& getFeedbackGains() const noexcept { return targetGain; }
    const std::array<float, numLines>& getTargetDelays() const noexcept { return network.targetDelay; }
    const std::array<float, numLines>& getCurrentDelays() const noexcept { return network.currentDelay; }
    const std::array<int, numLines>& getLineLengths() const noexcept { return network.lineLength; }
    const std::array<int, numDiffusers>& getDiffuserLengths() const noexcept { return diffuserLength; }
    std::array<OnePole, numLines> getDampingFilters() const noexcept;
    /** True when the network runs on the AVX2 kernel, chosen in prepare. */
    bool usesWideKernel() const noexcept { return wideKernel; }

    /** The eight lines' state, one lane per line, as the network kernels see it. */
    struct Network
    {
        // All lines in one buffer; each line is followed by a copy of its first mirrorSamples slots, so
        // an interpolated read, or a window of them over a chunk, never wraps.
        float* storage = nullptr;
        alignas (32) std::array<int, numLines> lineStart {};
        alignas (32) std::array<int, numLines> lineLength {};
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
        float maxGlideStep = 0.25f; // samples per sample: a size change bends the tail's pitch by 25 % at most
        float modulationDepth = 24.0f;
    };

    /** What the network hears and where its outputs go, for one chunk. */
    struct Chunk
    {
        const float* mono;
        const float* phase;
        const float* sine;
        const float* cosine;
        float* left;
        float* right;
        int numSamples;
        // While loop gains and damping ramp: per sample, the eight gains, the damping gain and pole.
        const float* gainRamp = nullptr;
        const float* dampingGainRamp = nullptr;
        const float* dampingPoleRamp = nullptr;
    };

    // Work is done in chunks: the diffusers and the modulation run ahead over a chunk, then the
    // network runs sample by sample on all eight lines at once. A chunk never outlasts the shortest
    // delay, so its reads never need a sample written in the same chunk.
    static constexpr int chunkSamples = 64;
    static constexpr int mirrorSamples = chunkSamples + 16;

private:
    void diffuse (float* mono, int numSamples) noexcept;
    void runModulation (float* phaseOut, float* sinOut, float* cosOut, int numSamples) noexcept;
    int safeChunkLength (int wanted) const noexcept;
    bool runRamps (int numSamples) noexcept;

    bool prepared = false;
    bool wideKernel = false;
    double sampleRate = 48000.0;

    void resetState() noexcept;

    std::vector<float> lineStorage;
    size_t clearedUpTo = 0; // lineStorage is clear below this after resetLater()
    Network network;

    std::array<std::vector<float>, numDiffusers> diffusers;
    std::array<int, numDiffusers> diffuserLength {};
    std::array<int, numDiffusers> diffuserPos {};
    float diffusion = 0.58f;

    float lfoPhase = 0.0f;
    float lfoIncrement = 0.0f;

    alignas (32) std::array<float, chunkSamples> chunkMono {}, chunkPhase {}, chunkSin {}, chunkCos {};

    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    std::array<float, numLines> targetGain {};
    std::array<Smoother, numLines> gainSmoothed;
    Smoother dampingPoleSmoothed;
    bool settingsApplied = false;
    alignas (32) std::array<float, chunkSamples * numLines> chunkGains {};
    alignas (32) std::array<float, chunkSamples> chunkDampingGain {}, chunkDampingPole {};
};
} // namespace quarrick
