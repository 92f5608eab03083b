#pragma once

#include <atomic>
#include <stdexcept>
#include <vector>
#include "dsp/frame/SpaceEngine.h"
#include "processor/FactoryPrograms.h"

namespace quarrick::test
{
/** The fifteen plain parameter values an engine reads, held by a test instead of a processor. Each
    is declared from the EngineParameters member of its name (which is also its ID), so none can be
    wired to another's input. */
class EngineTestParameters
{
    struct Entry
    {
        const char* id;
        std::atomic<float>* value;
    };
    // Declared before the Values below, which fill them as they are constructed.
    EngineParameters inputs;
    std::vector<Entry> entries;

public:
    /** One engine input's value. */
    class Value
    {
    public:
        Value (EngineTestParameters& owner, const std::atomic<float>* EngineParameters::*input, const char* id)
        {
            owner.inputs.*input = &value;
            owner.entries.push_back ({ id, &value });
        }
        Value (const Value&) = delete;
        /** Copies the value, not the binding (a = b = 1.0f). */
        Value& operator= (const Value& other) noexcept { return *this = (float) other; }

        Value& operator= (float v) noexcept
        {
            value.store (v);
            return *this;
        }
        operator float() const noexcept { return value.load(); }

    private:
        std::atomic<float> value { 0.0f };
    };

#define QUARRICK_ENGINE_INPUT(name) \
 Value name { *this, &EngineParameters::name, #name }
    QUARRICK_ENGINE_INPUT (wet);
    QUARRICK_ENGINE_INPUT (drive);
    QUARRICK_ENGINE_INPUT (width);
    QUARRICK_ENGINE_INPUT (delaySync);
    QUARRICK_ENGINE_INPUT (delayFeedback);
    QUARRICK_ENGINE_INPUT (delayMix);
    QUARRICK_ENGINE_INPUT (lowcut);
    QUARRICK_ENGINE_INPUT (highcut);
    QUARRICK_ENGINE_INPUT (size);
    QUARRICK_ENGINE_INPUT (damp);
    QUARRICK_ENGINE_INPUT (routing);
    QUARRICK_ENGINE_INPUT (pingPong);
    QUARRICK_ENGINE_INPUT (preDelay);
    QUARRICK_ENGINE_INPUT (ducking);
    QUARRICK_ENGINE_INPUT (killDry);
#undef QUARRICK_ENGINE_INPUT

    EngineTestParameters()
    {
        if (entries.size() != (size_t) FactoryProgram::numValues)
            throw std::logic_error ("an engine input without a Value");
        apply (factoryPrograms[0]);
    }
    EngineTestParameters (const EngineTestParameters&) = delete;
    EngineTestParameters& operator= (const EngineTestParameters&) = delete;

    /** Every input takes the program's value of the parameter with its ID. */
    void apply (const FactoryProgram& p)
    {
        for (const auto& entry : entries)
            entry.value->store (p.valueOf (entry.id));
    }

    EngineParameters pointers() const { return inputs; }
};

static_assert (sizeof (EngineParameters) == FactoryProgram::numValues * sizeof (const std::atomic<float>*),
               "every engine input needs a Value above");
} // namespace quarrick::test
