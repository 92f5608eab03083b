#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include "FactoryPrograms.h"
#include "ParameterIdConstants.h"
#include "ParameterText.h"
#include "dsp/stages/PreDelay.h"
#include "dsp/frame/SpaceEngine.h"

namespace quarrick
{
enum class ParameterKind
{
    number,
    choice,
    toggle
};

/** Whether a parameter came after the first version: a state that lacks one loads it at its default. */
enum class Added
{
    first,
    later
};

/** A number's plain range, in the order juce::NormalisableRange takes it. */
struct ParameterRange
{
    float minimum = 0.0f, maximum = 1.0f, step = 0.0f, skew = 1.0f;
};

/** How a number is shown to a host and read back from typed text. */
struct ParameterUnit
{
    const char* label = "";
    juce::String (*toText) (float) = nullptr;
    float (*fromText) (const juce::String&) = nullptr;
};

inline constexpr ParameterUnit percentUnit { "%", percentText, percentFromText };
inline constexpr ParameterUnit hertzUnit { "Hz", frequencyText, frequencyFromText };
inline constexpr ParameterUnit millisecondsUnit { "ms", millisecondsText, millisecondsFromText };

struct ParameterChoices
{
    const char* const* names = nullptr;
    int size = 0;
};

template <size_t numNames>
constexpr ParameterChoices choicesOf (const char* const (&names)[numNames])
{
    return { names, (int) numNames };
}

inline constexpr const char* delayTimeNames[] = { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1 Bar", "2 Bars", "4 Bars" };
inline constexpr const char* routingNames[] = { "Serial", "Parallel" };

/** One parameter: what a host sees of it and what the engine reads. */
struct ParameterSpec
{
    const char* id;
    const char* name;
    ParameterKind kind;
    ParameterRange range;     // numbers only
    float defaultValue;       // plain: a choice's index, 0 or 1 for a toggle
    ParameterUnit unit;       // numbers only
    ParameterChoices choices; // choices only
    Added added;
    const std::atomic<float>* EngineParameters::*engineInput;
};

/** Every parameter, in host order; the layout, the lists below, the engine's inputs and what a
    factory program sets all come from here. The state stores values by ID, but hosts list the
    parameters in this order and some address one by its place: a new parameter goes at the end,
    marked Added::later, with its field and a value in every program in FactoryPrograms.h and its
    input in EngineParameters (the engine's tests build their holder from its members). */
// clang-format off
inline constexpr ParameterSpec parameterTable[] = {
    // ID                 host name    kind                   range                                                                     default                      unit              choices                     added         engine input
    { ids::wet,           "Mix",       ParameterKind::number, { 0.0f, 1.0f, 0.001f },                                                   0.3f,                        percentUnit,      {},                         Added::first, &EngineParameters::wet },
    { ids::drive,         "Drive",     ParameterKind::number, { 0.0f, 1.0f, 0.001f },                                                   0.0f,                        percentUnit,      {},                         Added::first, &EngineParameters::drive },
    { ids::width,         "Width",     ParameterKind::number, { 0.0f, 1.0f, 0.001f },                                                   1.0f,                        percentUnit,      {},                         Added::first, &EngineParameters::width },
    { ids::delaySync,     "Time",      ParameterKind::choice, {},                                                                       4.0f,                        {},               choicesOf (delayTimeNames), Added::first, &EngineParameters::delaySync },
    { ids::delayFeedback, "Feedback",  ParameterKind::number, { 0.0f, ChainSettings::maxFeedback, 0.001f },                             0.0f,                        percentUnit,      {},                         Added::first, &EngineParameters::delayFeedback },
    { ids::delayMix,      "D-Mix",     ParameterKind::number, { 0.0f, 1.0f, 0.001f },                                                   0.0f,                        percentUnit,      {},                         Added::first, &EngineParameters::delayMix },
    { ids::lowcut,        "Low Cut",   ParameterKind::number, { ChainSettings::minLowCutHz, ChainSettings::maxLowCutHz, 0.1f, 0.5f },   ChainSettings::minLowCutHz,  hertzUnit,        {},                         Added::first, &EngineParameters::lowcut },
    { ids::highcut,       "High Cut",  ParameterKind::number, { ChainSettings::minHighCutHz, ChainSettings::maxHighCutHz, 1.0f, 0.5f }, ChainSettings::maxHighCutHz, hertzUnit,        {},                         Added::first, &EngineParameters::highcut },
    { ids::size,          "Room Size", ParameterKind::number, { 0.0f, 1.0f, 0.001f },                                                   0.5f,                        percentUnit,      {},                         Added::first, &EngineParameters::size },
    { ids::damp,          "Damping",   ParameterKind::number, { 0.0f, 1.0f, 0.001f },                                                   0.5f,                        percentUnit,      {},                         Added::first, &EngineParameters::damp },
    { ids::routing,       "Routing",   ParameterKind::choice, {},                                                                       0.0f,                        {},               choicesOf (routingNames),   Added::later, &EngineParameters::routing },
    { ids::pingPong,      "Ping-Pong", ParameterKind::toggle, {},                                                                       0.0f,                        {},               {},                         Added::later, &EngineParameters::pingPong },
    { ids::preDelay,      "Pre-Delay", ParameterKind::number, { 0.0f, PreDelay::maxDelayMs, 0.1f, 0.6f },                               0.0f,                        millisecondsUnit, {},                         Added::later, &EngineParameters::preDelay },
    { ids::ducking,       "Ducking",   ParameterKind::number, { 0.0f, 1.0f, 0.001f },                                                   0.0f,                        percentUnit,      {},                         Added::later, &EngineParameters::ducking },
    { ids::killDry,       "Kill Dry",  ParameterKind::toggle, {},                                                                       0.0f,                        {},               {},                         Added::later, &EngineParameters::killDry },
};
// clang-format on

inline constexpr size_t numParameters = std::size (parameterTable);

namespace detail
{
    constexpr bool isWellFormed (const ParameterSpec& p)
    {
        switch (p.kind)
        {
            case ParameterKind::number:
                return p.unit.toText != nullptr && p.unit.fromText != nullptr
                       && p.range.minimum < p.range.maximum && p.range.minimum <= p.defaultValue && p.defaultValue <= p.range.maximum;
            case ParameterKind::choice:
                return p.choices.size > 1 && 0.0f <= p.defaultValue && p.defaultValue < (float) p.choices.size;
            case ParameterKind::toggle:
                return (p.defaultValue == 0.0f || p.defaultValue == 1.0f);
        }
        return false;
    }

    /** Each row is whole, and no two rows share an ID or an engine input. */
    constexpr bool isConsistent()
    {
        for (size_t i = 0; i < numParameters; ++i)
        {
            const auto& a = parameterTable[i];
            if (! isWellFormed (a) || a.engineInput == nullptr)
                return false;
            for (size_t j = i + 1; j < numParameters; ++j)
            {
                const auto& b = parameterTable[j];
                if (sameText (a.id, b.id) || a.engineInput == b.engineInput)
                    return false;
            }
        }
        return true;
    }

    /** Every program gives every parameter a value inside its range, and nothing else. */
    constexpr bool programsFitTheTable()
    {
        if ((size_t) FactoryProgram::numValues != numParameters)
            return false;
        for (const auto& program : factoryPrograms)
            for (const auto& p : parameterTable)
            {
                if (! program.holds (p.id))
                    return false;
                const auto v = program.valueOf (p.id);
                const auto top = p.kind == ParameterKind::number   ? p.range.maximum
                                 : p.kind == ParameterKind::choice ? (float) (p.choices.size - 1)
                                                                   : 1.0f;
                const auto bottom = p.kind == ParameterKind::number ? p.range.minimum : 0.0f;
                if (v < bottom || v > top)
                    return false;
            }
        return true;
    }

    constexpr size_t countLaterAdditions()
    {
        size_t count = 0;
        for (const auto& p : parameterTable)
            count += p.added == Added::later ? 1 : 0;
        return count;
    }
} // namespace detail

static_assert (detail::isConsistent(), "a parameter row is incomplete or repeats another's ID or engine input");
// With distinct inputs, this leaves no engine input without a parameter.
static_assert (numParameters * sizeof (const std::atomic<float>*) == sizeof (EngineParameters),
               "every engine input needs a row");
static_assert (detail::programsFitTheTable(), "a factory program lacks a parameter or holds a value outside its range");
// The first program is the defaults.
static_assert ([] {
    for (const auto& p : parameterTable)
        if (factoryPrograms[0].valueOf (p.id) != p.defaultValue)
            return false;
    return true;
}());
} // namespace quarrick

namespace quarrick::ids
{
/** Host order. */
inline constexpr auto all = [] {
    std::array<const char*, numParameters> list {};
    for (size_t i = 0; i < numParameters; ++i)
        list[i] = parameterTable[i].id;
    return list;
}();

/** Parameters added in a later version: a state without them loads them at their defaults. */
inline constexpr auto laterAdditions = [] {
    std::array<const char*, detail::countLaterAdditions()> list {};
    size_t n = 0;
    for (const auto& p : parameterTable)
        if (p.added == Added::later)
            list[n++] = p.id;
    return list;
}();
} // namespace quarrick::ids
