#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "dsp/frame/SpaceEngine.h"
#include "CutFilter.h"
#include "DriveStage.h"
#include "FdnReverb.h"
#include "OutputStage.h"
#include "PreDelay.h"
#include "TapeDelay.h"

namespace quarrick::reference
{
/** The chain as first written, plainly from the design, one stage after another: with the shipping
    engine's frame, the yardstick that the shipping engine must match in sound. Tests only. */
class SpaceChain
{
public:
    /** A snapshot in every block, asleep or not. */
    static constexpr bool snapshotWhileAsleep = true;

    void prepare (double sampleRate, int maxBlockSize, float audibleLevel);
    /** Clears at once, whatever clearLater asks. */
    void reset (bool clearLater = false) noexcept;
    void whileAsleep (int) noexcept {}

    void setSizeAndDamping (float size, float damp) noexcept { reverb.setSizeAndDamping (size, damp); }
    void snap (const ChainSettings& settings) noexcept;
    void set (const ChainSettings& settings) noexcept;
    float process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    bool holdsAudible() const noexcept { return tapeDelay.holdsAudible (audibleLevel) || preDelay.holdsAudible (audibleLevel); }
    int getMaxDelaySamples() const noexcept { return tapeDelay.getMaxDelaySamples(); }
    const FdnReverb& getReverb() const noexcept { return reverb; }

private:
    juce::AudioBuffer<float> wetBuffer, drivenBuffer, delayBuffer;

    CutFilter lowCutFilter { juce::dsp::StateVariableTPTFilterType::highpass };
    DriveStage drive;
    TapeDelay tapeDelay;
    PreDelay preDelay;
    FdnReverb reverb;
    OutputStage output;
    CutFilter highCutFilter { juce::dsp::StateVariableTPTFilterType::lowpass };

    std::atomic<float> width { 1.0f };
    float ducking = 0.0f;
    float audibleLevel = 0.001f;
};

/** The reference engine: the shipping frame around the reference chain. */
using SpaceEngine = EngineFrame<SpaceChain>;
} // namespace quarrick::reference

extern template class quarrick::EngineFrame<quarrick::reference::SpaceChain>;
