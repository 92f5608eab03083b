#pragma once

#include "dsp/stages/OutputStage.h"
#include "dsp/stages/TapeDelay.h"

namespace quarrick
{
/** The plain values an engine hands its chain of stages, taken from the parameters once per block. */
struct ChainSettings
{
    /** The ranges the engine holds its inputs to; the parameters' ranges are these. */
    static constexpr float minLowCutHz = 20.0f, maxLowCutHz = 1000.0f;
    static constexpr float minHighCutHz = 1000.0f, maxHighCutHz = 20000.0f;
    /** Where the tape loop's feedback stops (90 %). */
    static constexpr float maxFeedback = 0.9f;

    float lowCutHz = minLowCutHz, highCutHz = maxHighCutHz;
    float drive = 0.0f;
    float preDelayMs = 0.0f;
    float ducking = 0.0f; // the raw "ducking" value, 0 ... 1
    TapeDelay::Targets tape;
    OutputStage::Targets output;

    /** Sets every control of a chain's stages at once, as after preparation. */
    template <typename Drive, typename Tape, typename Pre, typename Output>
    void snapStages (Drive& driveStage, Tape& tapeDelay, Pre& preDelay, Output& outputStage) const noexcept
    {
        driveStage.snapDrive (drive);
        tapeDelay.snapTargets (tape);
        preDelay.snapDelayMs (preDelayMs);
        outputStage.snapTargets (output);
        outputStage.snapDucking (ducking);
    }

    /** The block's snapshot for a chain's stages (but its high cut): they ramp or glide to it. */
    template <typename LowCut, typename Drive, typename Tape, typename Pre, typename Output>
    void setStages (LowCut& lowCut, Drive& driveStage, Tape& tapeDelay, Pre& preDelay, Output& outputStage) const noexcept
    {
        lowCut.setCutoffHz (lowCutHz);
        driveStage.setDrive (drive);
        tapeDelay.setTargets (tape);
        preDelay.setDelayMs (preDelayMs);
        outputStage.setTargets (output);
    }
};
} // namespace quarrick
