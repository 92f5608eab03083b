#pragma once

namespace quarrick::detail
{
/** The eight lines' state, one lane per line, as the network kernels see it. Plain arrays: the
    kernels call no inline function that code for another instruction set also compiles. */
struct FdnNetwork
{
    static constexpr int numLines = 8;

    // Work is done in chunks: the diffusers and the modulation run ahead over a chunk, then the
    // network runs sample by sample on all eight lines at once. A chunk never outlasts the shortest
    // delay, so its reads never need a sample written in the same chunk.
    static constexpr int chunkSamples = 64;
    static constexpr int mirrorSamples = chunkSamples + 16;

    // All lines in one buffer; each line is followed by a copy of its first mirrorSamples slots, so
    // an interpolated read, or a window of them over a chunk, never wraps.
    float* storage = nullptr;
    alignas (32) int lineStart[numLines] {};
    alignas (32) int lineLength[numLines] {};
    alignas (32) int writePos[numLines] {};
    alignas (32) float currentDelay[numLines] {};
    alignas (32) float targetDelay[numLines] {};
    alignas (32) float feedbackGain[numLines] {};
    alignas (32) float maxDelay[numLines] {};
    alignas (32) float lengthAsFloat[numLines] {};
    alignas (32) float dampingGain[numLines] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    alignas (32) float dampingPole[numLines] {}, dampingState[numLines] {};
    alignas (32) float lowGain[numLines] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    alignas (32) float lowPole[numLines] {}, lowState[numLines] {};
    float modulationDepth = 24.0f;
};

/** What the network hears and where its outputs go, for one chunk. */
struct FdnChunk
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
    // While the line lengths glide: sample k of the chunk reads at start + step x (done + k + 1).
    const float* glideStart = nullptr;
    const float* glideStep = nullptr;
    int glideDone = 0;
    // While they crossfade: where the new heads read, and their weight per sample.
    const float* incomingDelay = nullptr;
    const float* fade = nullptr;
};

/** The shortest delay a line reads at, in samples. */
constexpr float fdnMinDelaySamples = 4.0f;
} // namespace quarrick::detail

namespace quarrick::kernels
{
/** Runs the eight lines over one chunk and adds their stereo tail to chunk.left and chunk.right.
    Compiled per instruction set (FdnReverbSse2.cpp, FdnReverbAvx2.cpp), like fdnSinCos. */
template <class A>
void runFdnNetwork (detail::FdnNetwork& n, const detail::FdnChunk& chunk) noexcept;

/** sin and cos of count phases, a batch at a time: phases past count up to a whole batch must be readable. */
template <class A>
void fdnSinCos (const float* phase, float* sine, float* cosine, int count) noexcept;
} // namespace quarrick::kernels
