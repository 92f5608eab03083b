#pragma once

#include <array>
#include <vector>
#include <juce_audio_basics/juce_audio_basics.h>
#include "dsp/kernels/FdnNetwork.h"
#include "dsp/primitives/LineMoves.h"
#include "dsp/primitives/OnePole.h"

namespace quarrick
{
/** Eight modulated delay lines mixed by a Hadamard matrix, fed through four all-pass diffusers.
    Hears the mono sum of its input and adds a decorrelated stereo tail to it. */
class FdnReverb
{
public:
    static constexpr int numLines = detail::FdnNetwork::numLines;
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
    std::array<float, numLines> getTargetDelays() const noexcept { return lanes (network.targetDelay); }
    std::array<float, numLines> getCurrentDelays() const noexcept { return lanes (network.currentDelay); }
    std::array<int, numLines> getLineLengths() const noexcept { return lanes (network.lineLength); }
    const std::array<int, numDiffusers>& getDiffuserLengths() const noexcept { return diffuserLength; }
    std::array<OnePole, numLines> getDampingFilters() const noexcept;
    /** The loop gains the network runs with now (they ramp to getFeedbackGains()). */
    std::array<float, numLines> getCurrentGains() const noexcept { return lanes (network.feedbackGain); }
    /** True while nothing moves: line lengths, gains and damping all at their settings. */
    bool isResting() const noexcept;
    /** True when the network runs on the AVX2 kernel, chosen in prepare. */
    bool usesWideKernel() const noexcept { return wideKernel; }

    using Network = detail::FdnNetwork;
    using Chunk = detail::FdnChunk;
    static constexpr int chunkSamples = Network::chunkSamples;
    static constexpr int mirrorSamples = Network::mirrorSamples;

private:
    template <typename T>
    static std::array<T, numLines> lanes (const T (&values)[numLines]) noexcept
    {
        std::array<T, numLines> a;
        std::copy (values, values + numLines, a.begin());
        return a;
    }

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
    LineMoves<numLines> lineMoves;
    bool heardSinceReset = false; // what it holds since its reset is not silence
    alignas (32) std::array<float, chunkSamples * numLines> chunkGains {};
    alignas (32) std::array<float, chunkSamples> chunkDampingGain {}, chunkDampingPole {}, chunkFade {};
};
} // namespace quarrick
