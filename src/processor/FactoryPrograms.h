/*
 * Builds the table of factory programs during compilation, so a malformed entry stops the build
 * instead of reaching a host. Each program is written as ID and value pairs, which makeProgram
 * checks and routes through visitField into typed fields. Reading goes back through the same
 * routing: holds asks whether an ID is known and valueOf returns its field as a float.
 * ParameterIds.h then checks the finished table against the parameter ranges, and requires the
 * program at index 0 to equal the parameter defaults.
 */
#pragma once

#include <array>
#include <initializer_list>
#include <stdexcept>
#include <type_traits>
#include "ParameterIdConstants.h"

namespace quarrick
{
namespace detail
{
    // Compares by content because equal IDs need not share an address, and does so in a form
    // usable in constant expressions. Both pointers must be non-null and point to terminated text.
    constexpr bool sameText (const char* a, const char* b)
    {
        // Testing only a for its end is enough: if b ends first, its zero differs from the
        // character in a and stops the loop.
        while (*a != 0 && *a == *b)
        {
            ++a;
            ++b;
        }
        // Equal here means both texts ended together. For "wet" and "width" the loop stops at 'e'
        // against 'i', giving false; a text that is a prefix of the other stops at zero against a
        // character, also false.
        return *a == *b;
    }
} // namespace detail

/** A parameter's plain value in a program: a number, a choice's index, or 0 and 1 for a toggle. */
struct ProgramValue
{
    const char* id;
    // Choices and toggles are written as integer constants, such as 4 for delaySync; the braces
    // accept them because a constant that a float holds exactly is not a narrowing conversion.
    float value;
};

/** One factory program: a name and the plain values of the fifteen parameters. */
struct FactoryProgram
{
    // Must match the number of branches in visitField and of rows in parameterTable;
    // programsFitTheTable compares it with the latter.
    static constexpr int numValues = 15;

    // Only the pointer is kept, so the text must outlive the program; string literals do.
    const char* name = "";
    // The initialisers on these fields let makeProgram start from a blank program inside a
    // constant expression.
    float wet = 0, drive = 0, width = 0, delayFeedback = 0, delayMix = 0;
    float lowcut = 0, highcut = 0;
    float size = 0, damp = 0;
    // An index into delayTimeNames, counted from 0: 4 is "1/4" and 6 is "1 Bar".
    int delaySync = 0;
    // An index into routingNames: 0 is "Serial", 1 is "Parallel".
    int routing = 0;
    bool pingPong = false;
    float preDelay = 0;
    float ducking = 0;
    bool killDry = false;

    /** Calls visit with the field that holds the parameter of this ID; false for an unknown ID.
        The one place that ties IDs to fields. */
    template <typename Program, typename Visit>
    static constexpr bool visitField (Program& program, const char* id, Visit&& visit)
    {
        using detail::sameText;
        // clang-format off
        if (sameText (id, ids::wet))                visit (program.wet);
        else if (sameText (id, ids::drive))         visit (program.drive);
        else if (sameText (id, ids::width))         visit (program.width);
        else if (sameText (id, ids::delaySync))     visit (program.delaySync);
        else if (sameText (id, ids::delayFeedback)) visit (program.delayFeedback);
        else if (sameText (id, ids::delayMix))      visit (program.delayMix);
        else if (sameText (id, ids::lowcut))        visit (program.lowcut);
        else if (sameText (id, ids::highcut))       visit (program.highcut);
        else if (sameText (id, ids::size))          visit (program.size);
        else if (sameText (id, ids::damp))          visit (program.damp);
        else if (sameText (id, ids::routing))       visit (program.routing);
        else if (sameText (id, ids::pingPong))      visit (program.pingPong);
        else if (sameText (id, ids::preDelay))      visit (program.preDelay);
        else if (sameText (id, ids::ducking))       visit (program.ducking);
        else if (sameText (id, ids::killDry))       visit (program.killDry);
        else return false;
        // clang-format on
        return true;
    }

    constexpr bool holds (const char* id) const
    {
        // The visitor does nothing, since only visitField's result matters here.
        return visitField (*this, id, [] (const auto&) {});
    }

    /** The plain value of the parameter of this ID (a toggle as 0 or 1); 0 for an unknown ID. */
    constexpr float valueOf (const char* id) const
    {
        // Stays 0 when no field is visited, so a caller that must tell an unknown ID from a stored
        // 0 asks holds first, as programsFitTheTable does.
        float value = 0.0f;
        // The cast lets one generic lambda take float, int and bool fields; a pingPong of true
        // comes back as 1.
        visitField (*this, id, [&value] (const auto& field) { value = (float) field; });
        return value;
    }
};

/** A program from {ID, value} pairs. In a constant, an unknown, repeated or missing ID does not
    compile (the throw is not a constant expression). */
constexpr FactoryProgram makeProgram (const char* name, std::initializer_list<ProgramValue> values)
{
    FactoryProgram program;
    program.name = name;
    // Fifteen entries, none repeated and none unknown, can only be one for each parameter, so the
    // three checks together also catch a missing ID.
    if (values.size() != (size_t) FactoryProgram::numValues)
        throw std::logic_error ("a program gives every parameter one value");
    for (const auto* v = values.begin(); v != values.end(); ++v)
    {
        // Looks only at earlier entries, so each pair is compared once: 105 comparisons for
        // fifteen values.
        for (const auto* before = values.begin(); before != v; ++before)
            if (detail::sameText (before->id, v->id))
                throw std::logic_error ("a parameter given twice");
        // Converts to the visited field's own type, with the reference stripped so that the cast
        // yields a plain value. A choice's fraction is dropped and a nonzero toggle becomes true,
        // before any range check sees the value.
        const auto set = [v] (auto& field) { field = static_cast<std::remove_reference_t<decltype (field)>> (v->value); };
        if (! FactoryProgram::visitField (program, v->id, set))
            throw std::logic_error ("not a parameter");
    }
    return program;
}

// clang-format off
inline constexpr std::array<FactoryProgram, 8> factoryPrograms {{
    makeProgram ("Default",        { { ids::wet, 0.3f },  { ids::drive, 0.0f },  { ids::width, 1.0f },  { ids::delaySync, 4 }, { ids::delayFeedback, 0.0f },  { ids::delayMix, 0.0f },  { ids::lowcut, 20.0f },  { ids::highcut, 20000.0f },
                                     { ids::size, 0.5f },  { ids::damp, 0.5f },  { ids::routing, 0 }, { ids::pingPong, 0 }, { ids::preDelay, 0.0f },  { ids::ducking, 0.0f },  { ids::killDry, 0 } }),
    makeProgram ("Space Echo",     { { ids::wet, 0.42f }, { ids::drive, 0.15f }, { ids::width, 0.9f },  { ids::delaySync, 5 }, { ids::delayFeedback, 0.48f }, { ids::delayMix, 0.35f }, { ids::lowcut, 120.0f }, { ids::highcut, 9000.0f },
                                     { ids::size, 0.55f }, { ids::damp, 0.35f }, { ids::routing, 0 }, { ids::pingPong, 1 }, { ids::preDelay, 18.0f }, { ids::ducking, 0.15f }, { ids::killDry, 0 } }),
    makeProgram ("Deep Analog",    { { ids::wet, 0.55f }, { ids::drive, 0.6f },  { ids::width, 1.0f },  { ids::delaySync, 3 }, { ids::delayFeedback, 0.22f }, { ids::delayMix, 0.2f },  { ids::lowcut, 35.0f },  { ids::highcut, 7500.0f },
                                     { ids::size, 0.62f }, { ids::damp, 0.45f }, { ids::routing, 0 }, { ids::pingPong, 0 }, { ids::preDelay, 12.0f }, { ids::ducking, 0.1f },  { ids::killDry, 0 } }),
    makeProgram ("Dub Techno",     { { ids::wet, 0.48f }, { ids::drive, 0.35f }, { ids::width, 0.75f }, { ids::delaySync, 4 }, { ids::delayFeedback, 0.72f }, { ids::delayMix, 0.45f }, { ids::lowcut, 90.0f },  { ids::highcut, 6000.0f },
                                     { ids::size, 0.78f }, { ids::damp, 0.6f },  { ids::routing, 0 }, { ids::pingPong, 1 }, { ids::preDelay, 24.0f }, { ids::ducking, 0.3f },  { ids::killDry, 0 } }),
    makeProgram ("Dirty Room",     { { ids::wet, 0.38f }, { ids::drive, 0.85f }, { ids::width, 0.65f }, { ids::delaySync, 2 }, { ids::delayFeedback, 0.15f }, { ids::delayMix, 0.25f }, { ids::lowcut, 200.0f }, { ids::highcut, 5200.0f },
                                     { ids::size, 0.25f }, { ids::damp, 0.8f },  { ids::routing, 0 }, { ids::pingPong, 0 }, { ids::preDelay, 8.0f },  { ids::ducking, 0.05f }, { ids::killDry, 0 } }),
    makeProgram ("Massive Space",  { { ids::wet, 0.68f }, { ids::drive, 0.2f },  { ids::width, 1.0f },  { ids::delaySync, 6 }, { ids::delayFeedback, 0.65f }, { ids::delayMix, 0.5f },  { ids::lowcut, 60.0f },  { ids::highcut, 12000.0f },
                                     { ids::size, 0.92f }, { ids::damp, 0.25f }, { ids::routing, 1 }, { ids::pingPong, 1 }, { ids::preDelay, 45.0f }, { ids::ducking, 0.2f },  { ids::killDry, 0 } }),
    makeProgram ("Submerged Pad",  { { ids::wet, 0.62f }, { ids::drive, 0.28f }, { ids::width, 1.0f },  { ids::delaySync, 6 }, { ids::delayFeedback, 0.68f }, { ids::delayMix, 0.42f }, { ids::lowcut, 85.0f },  { ids::highcut, 4200.0f },
                                     { ids::size, 0.94f }, { ids::damp, 0.62f }, { ids::routing, 0 }, { ids::pingPong, 1 }, { ids::preDelay, 65.0f }, { ids::ducking, 0.25f }, { ids::killDry, 0 } }),
    makeProgram ("Infinite Drift", { { ids::wet, 0.72f }, { ids::drive, 0.12f }, { ids::width, 1.0f },  { ids::delaySync, 7 }, { ids::delayFeedback, 0.78f }, { ids::delayMix, 0.55f }, { ids::lowcut, 110.0f }, { ids::highcut, 8800.0f },
                                     { ids::size, 0.98f }, { ids::damp, 0.22f }, { ids::routing, 1 }, { ids::pingPong, 1 }, { ids::preDelay, 95.0f }, { ids::ducking, 0.35f }, { ids::killDry, 0 } }),
}};
// clang-format on
} // namespace quarrick
