#pragma once

#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>
#include "ChainSettings.h"
#include "dsp/stages/CutFilter.h"
#include "dsp/stages/DriveStage.h"
#include "dsp/stages/FdnReverb.h"
#include "dsp/stages/OutputStage.h"
#include "dsp/stages/PreDelay.h"
#include "dsp/stages/TapeDelay.h"

namespace quarrick
{
/** The shipping engine's stages, in order: low cut, drive (the ducking detector rides in its loop),
    tape delay, serial feed, pre-delay, reverb, and the output pass. */
class SpaceChain
{
public:
    /** Asleep, the frame takes no snapshot: nothing moves until the block that wakes it takes one. */
    static constexpr bool snapshotWhileAsleep = false;

    /** audibleLevel: what the delay lines count as still audible. */
    void prepare (double sampleRate, int maxBlockSize, float audibleLevel);
    /** With clearLater, the reverb's lines are cleared over the sleeping blocks that follow. */
    void reset (bool clearLater = false) noexcept;
    /** A block while asleep: the reverb clears a slice of what reset (true) left. */
    void whileAsleep (int numSamples) noexcept { reverb.clearSome (std::max (32, numSamples)); }

    void setSizeAndDamping (float size, float damp) noexcept { reverb.setSizeAndDamping (size, damp); }
    /** Every control at once, as after preparation. */
    void snap (const ChainSettings& settings) noexcept;
    /** The block's snapshot: controls ramp or glide to it. */
    void set (const ChainSettings& settings) noexcept;

    /** Processes the first numChannels (1 or 2) of buffer in place; returns the ducking reduction in dB. */
    float process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    /** True while a delay line holds something audible that it will still play. */
    bool holdsAudible() const noexcept { return tapeDelay.holdsAudible() || preDelay.holdsAudible(); }
    int getMaxDelaySamples() const noexcept { return tapeDelay.getMaxDelaySamples(); }
    const FdnReverb& getReverb() const noexcept { return reverb; }

private:
    /** Resets each stage whose output the last block left non-finite: a stage's state shows in
        the last samples it wrote, and left alone a NaN there would stay for good. */
    void recoverStages() noexcept;

    juce::AudioBuffer<float> wetBuffer, drivenBuffer, delayBuffer;
    struct
    {
        bool drive = false, tape = false, reverb = false, output = false;
    } nonFinite;

    CutFilter lowCutFilter { juce::dsp::StateVariableTPTFilterType::highpass };
    DriveStage drive;
    TapeDelay tapeDelay;
    PreDelay preDelay;
    FdnReverb reverb;
    OutputStage output;

    std::atomic<float> width { 1.0f }; // the tape delay reads it once per block
    float ducking = 0.0f;
};
} // namespace quarrick
