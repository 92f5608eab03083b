/*
 * Stands in for a processor's parameters: atomics loaded from a factory program, the first one on
 * construction, and read by the engine through pointers.
 */
#pragma once

#include <atomic>
#include "dsp/SpaceEngine.h"
#include "processor/FactoryPrograms.h"

namespace quarrick::test
{
/** The fifteen plain parameter values an engine reads, held by a test instead of a processor. */
struct EngineTestParameters
{
    std::atomic<float> wet, drive, width, delaySync, delayFeedback, delayMix, lowcut, highcut, size, damp,
        routing, pingPong, preDelay, ducking, killDry;

    EngineTestParameters() { apply (factoryPrograms[0]); }

    void apply (const FactoryProgram& p)
    {
        wet = p.wet;
        drive = p.drive;
        width = p.width;
        delaySync = (float) p.delaySync;
        delayFeedback = p.delayFeedback;
        delayMix = p.delayMix;
        lowcut = p.lowcut;
        highcut = p.highcut;
        size = p.size;
        damp = p.damp;
        routing = (float) p.routing;
        pingPong = p.pingPong ? 1.0f : 0.0f;
        preDelay = p.preDelay;
        ducking = p.ducking;
        killDry = p.killDry ? 1.0f : 0.0f;
    }

    // The pointers lead into this object, so it must outlive their use. They are matched by
    // position, and since all have the same type, a swapped pair would still compile.
    EngineParameters pointers() const
    {
        return { &wet, &drive, &width, &delaySync, &delayFeedback, &delayMix, &lowcut, &highcut, &size, &damp,
                 &routing, &pingPong, &preDelay, &ducking, &killDry };
    }
};
} // namespace quarrick::test
