/*
 * Turns text typed by a user into programs and parameter values on a processor, and describes the
 * parameters for the help text. A setting goes from ID to parameter, from text to a checked plain
 * value, and only then to the normalised value the processor takes. Parsing is kept apart from
 * applying: it yields a value or an error message, so a refused text changes nothing. The error
 * messages name the accepted IDs, programs, choices or range.
 */
#include "ParameterSettings.h"
#include "Numbers.h"

namespace quarrick::render
{
namespace
{
    juce::String quoted (const juce::String& s) { return "\"" + s + "\""; }

    // Removes inner blanks as well as outer ones, so a name such as "Big Room" can be typed as
    // "bigroom" where the comparison also ignores case.
    juce::String withoutSpaces (const juce::String& s) { return s.removeCharacters (" \t"); }

    juce::String programList (juce::AudioProcessor& processor)
    {
        juce::StringArray names;
        for (int i = 0; i < processor.getNumPrograms(); ++i)
            names.add (juce::String (i) + " " + quoted (processor.getProgramName (i)));
        return names.joinIntoString (", ");
    }

    // An exact ID wins even if a match in another letter case comes earlier in the list; without
    // an exact one, the first such match is used. Returns null if neither exists.
    juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
    {
        juce::RangedAudioParameter* caseInsensitiveMatch = nullptr;
        for (auto* p : processor.getParameters())
        {
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            {
                if (ranged->getParameterID() == id)
                    return ranged;
                if (caseInsensitiveMatch == nullptr && ranged->getParameterID().equalsIgnoreCase (id))
                    caseInsensitiveMatch = ranged;
            }
        }
        return caseInsensitiveMatch;
    }

    juce::String parameterList (juce::AudioProcessor& processor)
    {
        juce::StringArray names;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                names.add (ranged->getParameterID());
        return names.joinIntoString (" ");
    }

    // Zeros go first, then the point: 0.5 is "0.500000" and becomes "0.5", while 20000 becomes
    // "20000." and then "20000". The point keeps the zeros of the whole part from being trimmed.
    juce::String numberText (float v) { return juce::String (v, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd ("."); }

    struct Unit
    {
        const char* suffix;
        const char* parameterLabel; // the label of the parameters it fits
        double scale;               // to the plain unit
    };

    // What a host's field takes besides the plain number. Longer suffixes first, so that "kHz" is
    // not read as "Hz" nor "ms" as "s".
    constexpr Unit units[] = { { "kHz", "Hz", 1000.0 }, { "Hz", "Hz", 1.0 }, { "k", "Hz", 1000.0 }, { "ms", "ms", 1.0 }, { "s", "ms", 1000.0 }, { "%", "%", 0.01 } };

    // Names are tried before indices, so a choice whose name is itself a number is found by that
    // name. The plain value of a choice is its index.
    PlainValue parseChoice (const juce::AudioParameterChoice& choice, const juce::String& text)
    {
        for (int i = 0; i < choice.choices.size(); ++i)
            if (withoutSpaces (choice.choices[i]).equalsIgnoreCase (withoutSpaces (text)))
                return { (float) i, {} };

        // Only whole indices within the list count: with three choices, "2" is accepted, while
        // "3", "-1" and "1.5" get the error that lists the entries.
        if (const auto index = parseNumber (text); index && *index >= 0 && *index < choice.choices.size() && *index == std::floor (*index))
            return { (float) *index, {} };

        juce::StringArray entries;
        for (int i = 0; i < choice.choices.size(); ++i)
            entries.add (juce::String (i) + " " + quoted (choice.choices[i]));
        return { 0.0f, choice.getParameterID() + " must be one of " + entries.joinIntoString (", ") + ", got " + quoted (text) };
    }

    PlainValue parseSwitch (const juce::AudioParameterBool& parameter, const juce::String& text)
    {
        const auto t = text.trim().toLowerCase();
        if (t == "on" || t == "true" || t == "yes" || t == "1")
            return { 1.0f, {} };
        if (t == "off" || t == "false" || t == "no" || t == "0")
            return { 0.0f, {} };
        return { 0.0f, parameter.getParameterID() + " is a switch: use on or off, got " + quoted (text) };
    }

    // Strips a unit, reads the number, checks that the unit fits the parameter's label, scales and
    // then checks the range. "9.5 kHz" on a parameter labelled "Hz" gives 9.5 * 1000 = 9500, and
    // "40%" on one labelled "%" gives 0.4. Without a unit the number is taken as the plain value.
    PlainValue parseFloat (const juce::RangedAudioParameter& parameter, const juce::String& text)
    {
        const auto id = parameter.getParameterID();
        const auto label = parameter.getLabel();
        const auto& range = parameter.getNormalisableRange();

        auto numberPart = text.trim();
        const Unit* typedUnit = nullptr;
        for (const auto& unit : units)
        {
            if (numberPart.endsWithIgnoreCase (unit.suffix))
            {
                numberPart = numberPart.dropLastCharacters ((int) std::strlen (unit.suffix)).trim();
                typedUnit = &unit;
                break;
            }
        }

        // A unit counts only after a number ("lots" is no number of seconds).
        const auto number = parseNumber (numberPart);
        if (! number)
            return { 0.0f, id + " needs a number" + (label.isNotEmpty() ? " (in " + label + ")" : juce::String())
                               + ", got " + quoted (text) };
        if (typedUnit != nullptr && label != typedUnit->parameterLabel)
            return { 0.0f, id + " is not set in " + typedUnit->suffix + ", got " + quoted (text) };
        const auto scale = typedUnit != nullptr ? typedUnit->scale : 1.0;

        const auto plain = *number * scale;
        // The bounds are floats but the typed number is a double: a lower bound of 0.1f is
        // slightly above 0.1, so a typed "0.1" would be refused without the tolerance. The jlimit
        // at the end brings such a value back inside the range.
        constexpr double tolerance = 1.0e-6;
        if (plain < range.start - tolerance || plain > range.end + tolerance)
        {
            auto message = id + " must be from " + numberText (range.start) + " to " + numberText (range.end);
            if (label == "%")
                message << " (or " << numberText (range.start * 100.0f) << "% to " << numberText (range.end * 100.0f) << "%)";
            else if (label.isNotEmpty())
                message << " " << label;
            return { 0.0f, message + ", got " + quoted (text) };
        }

        return { juce::jlimit (range.start, range.end, (float) plain), {} };
    }
} // namespace

// Choices and switches are ranged parameters too, so they are picked out first; otherwise their
// names would be refused as not being numbers.
PlainValue parsePlainValue (const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return parseChoice (*choice, text);
    if (auto* toggle = dynamic_cast<const juce::AudioParameterBool*> (&parameter))
        return parseSwitch (*toggle, text);
    return parseFloat (parameter, text);
}

juce::String parameterHelp (juce::AudioProcessor& processor)
{
    juce::String text = "Parameters:\n  ID             name       default   values (--set ID=VALUE)\n";
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;

        juce::String values;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged))
            values = "one of " + choice->choices.joinIntoString (", ");
        else if (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr)
            values = "off or on";
        else
        {
            const auto& range = ranged->getNormalisableRange();
            const auto label = ranged->getLabel();
            values = numberText (range.start) + " to " + numberText (range.end);
            if (label == "%")
                values << " (" << numberText (range.start * 100.0f) << "% to " << numberText (range.end * 100.0f) << "%)";
            else if (label.isNotEmpty())
                values << " " << label;
        }

        // The default is held in normalised form from 0 to 1, so it is shown through getText, as
        // the parameter itself would display it.
        text << "  " << ranged->getParameterID().paddedRight (' ', 14) << " " << ranged->getName (64).paddedRight (' ', 10)
             << " " << ranged->getText (ranged->getDefaultValue(), 64).paddedRight (' ', 9) << " " << values << "\n";
    }
    return text;
}

// A whole number is taken as an index and nothing else: with 8 programs, "12" is an error even if
// a program bore that name. Other text is compared with the names, and the first match wins.
juce::String applyProgram (juce::AudioProcessor& processor, const juce::String& nameOrIndex)
{
    int index = -1;
    if (const auto number = parseNumber (nameOrIndex); number && *number == std::floor (*number))
        index = (*number >= 0 && *number < processor.getNumPrograms()) ? (int) *number : -1;
    else
        for (int i = 0; i < processor.getNumPrograms() && index < 0; ++i)
            if (withoutSpaces (processor.getProgramName (i)).equalsIgnoreCase (withoutSpaces (nameOrIndex)))
                index = i;

    if (index < 0)
        return "unknown program " + quoted (nameOrIndex) + "; the programs are " + programList (processor);

    processor.setCurrentProgram (index);
    return {};
}

juce::String applySetting (juce::AudioProcessor& processor, const juce::String& id, const juce::String& value)
{
    auto* parameter = findParameter (processor, id);
    if (parameter == nullptr)
        return "unknown parameter " + quoted (id) + "; the IDs are " + parameterList (processor);

    const auto plain = parsePlainValue (*parameter, value);
    if (plain.error.isNotEmpty())
        return plain.error;

    // The host-facing setter takes a value from 0 to 1, so the plain value is converted first.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain.value));
    return {};
}
} // namespace quarrick::render
