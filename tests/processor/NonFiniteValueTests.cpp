// A NaN set on a parameter, or written into a project or preset, once reached the engine (silence
// that stayed), the host's view and the next saved state ("nan", read back as 0).
#include <gtest/gtest.h>
#include <limits>
#include "ProcessorTestHelpers.h"
#include "processor/ParameterIds.h"

using namespace quarrick;
using namespace quarrick::test;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Checks each parameter in both its normalised and its plain form, since a finite normalised value
// does not prove that the plain one is finite, then decodes the saved state and searches its text.
// The search covers the whole XML, so a tag, attribute name or value that contains nan or inf in
// any letter case fails it too.
void expectEveryValueFinite (QuarrickSpaceAudioProcessor& p, const juce::MemoryBlock& state, const char* what)
{
    for (const auto* id : ids::all)
    {
        EXPECT_TRUE (std::isfinite (p.parameters.getParameter (id)->getValue())) << id << ": " << what;
        EXPECT_TRUE (std::isfinite (plainValue (p, id))) << id << ": " << what;
    }
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    // A failed ASSERT returns from this helper only: the null pointer is not dereferenced below,
    // but the calling test carries on.
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->toString().containsIgnoreCase ("nan")) << what;
    EXPECT_FALSE (xml->toString().containsIgnoreCase ("inf")) << what;
}

/** A state or preset text that sets every parameter but one from program 1 and gives that one `value`. */
juce::String stateWith (const char* id, const juce::String& value)
{
    QuarrickSpaceAudioProcessor source;
    source.applyFactoryProgram (1);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saveState (source).getData(), (int) saveState (source).getSize());
    // Only direct children are looked at. If none carries the id, the text comes back as program 1
    // saved it and no failure is raised here.
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == id)
            child->setAttribute ("value", value);
    return xml->toString (juce::XmlElement::TextFormat().singleLine());
}

// Sends the text through a temporary file into a new processor and returns the plain value found
// afterwards. An ASSERT needs a void function, so a refused load is recorded with EXPECT and the
// value is still read.
float loadedAsPreset (const juce::String& text, const char* id)
{
    QuarrickSpaceAudioProcessor p;
    const juce::TemporaryFile preset (".xml");
    EXPECT_TRUE (preset.getFile().replaceWithText (text));
    EXPECT_TRUE (p.loadPresetFromFile (preset.getFile()));
    return plainValue (p, id);
}
} // namespace

TEST (NonFiniteValues, ANaNSetOnAParameterIsIgnored)
{
    for (const auto& spec : parameterTable)
    {
        SCOPED_TRACE (spec.id);
        // A new processor for each parameter keeps the infinities set at the end of one pass out
        // of the next.
        QuarrickSpaceAudioProcessor p;
        p.applyFactoryProgram (1);
        auto* param = p.parameters.getParameter (spec.id);
        const auto before = saveState (p);
        const auto normalised = param->getValue();

        param->setValueNotifyingHost (notANumber);
        // Goes straight to setValue, where the line above takes the host-notifying route. Negating
        // a NaN flips its sign bit and leaves it a NaN.
        param->setValue (-notANumber);
        // A NaN equals nothing, itself included, so this fails if one was stored as well as if the
        // value moved.
        EXPECT_EQ (param->getValue(), normalised);
        const auto after = saveState (p);
        EXPECT_EQ (after.toString(), before.toString());
        expectEveryValueFinite (p, after, "after a NaN");

        // An infinity is brought into the range (numbers and choices) or ignored (switches).
        for (const auto value : { infinity, -infinity })
        {
            param->setValueNotifyingHost (value);
            // Both comparisons are false for a NaN, so the range check rejects that as well. The
            // negative infinity starts from whatever the positive one left.
            EXPECT_TRUE (param->getValue() >= 0.0f && param->getValue() <= 1.0f) << value;
            expectEveryValueFinite (p, saveState (p), "after an infinity");
        }
    }
}

TEST (NonFiniteValues, AStoredValueThatIsNoNumberLoadsTheDefault)
{
    for (const auto& spec : parameterTable)
        for (const char* text : { "nan", "-nan", "NaN", "inf", "-inf", "Infinity", "abc", "", " kHz" })
        {
            SCOPED_TRACE (juce::String (spec.id) + " = \"" + text + "\"");
            const auto state = stateWith (spec.id, text);

            QuarrickSpaceAudioProcessor p;
            // With program 4 in place first, an entry that was merely skipped would leave that
            // program's value, which shows wherever it differs from the default.
            p.applyFactoryProgram (4);
            loadState (p, stateFromXml (state));
            EXPECT_EQ (plainValue (p, spec.id), spec.defaultValue) << "as a host state";
            expectEveryValueFinite (p, saveState (p), "after loading");

            EXPECT_EQ (loadedAsPreset (state, spec.id), spec.defaultValue) << "as a preset";
        }
}

TEST (NonFiniteValues, StoredValuesWithUnitsReadAsTypedText)
{
    struct Case
    {
        const char* id;
        const char* stored;
        float expected;
    };
    // Expected values are plain ones, after units and limits: "0.1 s" becomes 100 ms, "95 %" ends
    // at 0.9 instead of 0.95, and a bare "6" for the high cut gives 1000, not 6000. For a choice
    // the value is its index, so "1/8" gives 3 while a bare "2" is index 2 itself.
    const Case cases[] = {
        { ids::highcut, "6 kHz", 6000.0f },
        { ids::highcut, "9.5k", 9500.0f },
        { ids::highcut, "6", 1000.0f }, // plain: hertz
        { ids::lowcut, "250 Hz", 250.0f },
        { ids::lowcut, "1.0 kHz", 1000.0f },
        { ids::preDelay, "12.3 ms", 12.3f },
        { ids::preDelay, "0.1 s", 100.0f },
        { ids::wet, "40 %", 0.4f },
        { ids::wet, "40%", 0.4f },
        { ids::wet, "0.4", 0.4f },
        { ids::delayFeedback, "95 %", 0.9f },
        { ids::delaySync, "1 Bar", 6.0f },
        { ids::delaySync, "1/8", 3.0f },
        { ids::delaySync, "2", 2.0f },
        { ids::routing, "Parallel", 1.0f },
        { ids::pingPong, "On", 1.0f },
        { ids::killDry, "yes", 1.0f },
        { ids::killDry, " 1 ", 1.0f },
        { ids::size, "1e999", 1.0f },
        { ids::size, "-1e999", 0.0f }, // numbers beyond a double: the range's ends
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " = \"" + c.stored + "\"");
        const auto state = stateWith (c.id, c.stored);
        QuarrickSpaceAudioProcessor p;
        loadState (p, stateFromXml (state));
        // The tolerance absorbs float rounding from scaling units and normalising; a NaN would
        // still fail.
        EXPECT_NEAR (plainValue (p, c.id), c.expected, 1.0e-4f);
        EXPECT_NEAR (loadedAsPreset (state, c.id), c.expected, 1.0e-4f);
    }
}
