/*
 * Checks the parameters as a host meets them: their order and labels, the text shown for a value,
 * the limits and steps of their ranges, and the value read from typed text. No audio is rendered,
 * so the processors are built but never prepared. Text is tested in both directions, from a
 * normalised value through getText and back through getValueForText. The formatting functions are
 * also called directly, without a processor, which separates a wrong format from a wrong range.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include "ProcessorTestHelpers.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterText.h"

using namespace quarrick;

// Row i, parameter i and ids::all[i] are compared at the same index, so adding or moving a
// parameter means changing all three together, and the count of 15 as well.
TEST (Parameters, HostSeesFifteenInTableOrder)
{
    struct Row
    {
        const char* id;
        const char* name;
        const char* label;
        const char* defaultText;
    };
    const Row rows[] = {
        { "wet", "Mix", "%", "30 %" },
        { "drive", "Drive", "%", "0 %" },
        { "width", "Width", "%", "100 %" },
        { "delaySync", "Time", "", "1/4" },
        { "delayFeedback", "Feedback", "%", "0 %" },
        { "delayMix", "D-Mix", "%", "0 %" },
        { "lowcut", "Low Cut", "Hz", "20 Hz" },
        { "highcut", "High Cut", "Hz", "20.0 kHz" },
        { "size", "Room Size", "%", "50 %" },
        { "damp", "Damping", "%", "50 %" },
        { "routing", "Routing", "", "Serial" },
        { "pingPong", "Ping-Pong", "", "Off" },
        { "preDelay", "Pre-Delay", "ms", "0 ms" },
        { "ducking", "Ducking", "%", "0 %" },
        { "killDry", "Kill Dry", "", "Off" },
    };

    QuarrickSpaceAudioProcessor p;
    const auto& params = p.getParameters();
    // An assertion, because the loop below indexes the parameters up to 14 and must not run on a
    // shorter list.
    ASSERT_EQ (params.size(), 15);

    for (int i = 0; i < 15; ++i)
    {
        // The list holds base class pointers, while the parameter ID is reached through the ranged
        // type; a failed cast ends the test before it is used.
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        SCOPED_TRACE (rows[i].id);
        EXPECT_EQ (param->getParameterID(), rows[i].id);
        EXPECT_EQ (param->getName (100), rows[i].name);
        EXPECT_EQ (param->getLabel(), rows[i].label);
        // Nothing has touched this processor yet, so its current value is still the default.
        EXPECT_EQ (param->getText (param->getValue(), 0), rows[i].defaultText);
        // Wrapped in a juce::String so that the characters are compared; two plain char pointers
        // would be compared by address.
        EXPECT_EQ (juce::String (ids::all[i]), rows[i].id);
        EXPECT_TRUE (param->isAutomatable());
    }
}

TEST (Parameters, DisplayTexts)
{
    struct Case
    {
        juce::String (*format) (float);
        float value;
        const char* text;
    };
    // The frequency unit follows the value before rounding: 999.5 is below 1000, so it stays in Hz
    // and rounds up to "1000 Hz", while 1000.0 reads "1.0 kHz". Percentages show no decimals, with
    // 12.5 shown as 12, and milliseconds show one decimal only when it is needed.
    const Case cases[] = {
        { percentText, 0.3f, "30 %" },
        { percentText, 0.9f, "90 %" },
        { percentText, 1.0f, "100 %" },
        { percentText, 0.125f, "12 %" },
        { frequencyText, 20.0f, "20 Hz" },
        { frequencyText, 999.0f, "999 Hz" },
        { frequencyText, 1000.0f, "1.0 kHz" },
        { frequencyText, 12500.0f, "12.5 kHz" },
        { frequencyText, 20000.0f, "20.0 kHz" },
        { frequencyText, 999.4f, "999 Hz" },
        { frequencyText, 999.5f, "1000 Hz" },
        { millisecondsText, 0.0f, "0 ms" },
        { millisecondsText, 18.0f, "18 ms" },
        { millisecondsText, 12.5f, "12.5 ms" },
        { millisecondsText, 0.1f, "0.1 ms" },
        { millisecondsText, 150.0f, "150 ms" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.format (c.value), c.text) << c.value;
}

TEST (Parameters, RangesStepsAndSkews)
{
    QuarrickSpaceAudioProcessor p;
    using test::displayText;
    using test::plainValue;
    using test::setPlain;

    // The two cut-offs meet at 1000 Hz: it is the bottom of the high cut and the top of the low
    // cut.
    setPlain (p, ids::highcut, 1000.0f);
    setPlain (p, ids::lowcut, 1000.0f);
    EXPECT_EQ (displayText (p, ids::highcut), "1.0 kHz");
    EXPECT_EQ (displayText (p, ids::lowcut), "1.0 kHz");

    // The pre-delay moves in steps of 0.1 ms, so 12.34 lands on 12.3 in the value itself and not
    // just in the text.
    setPlain (p, ids::preDelay, 12.34f);
    EXPECT_FLOAT_EQ (plainValue (p, ids::preDelay), 12.3f);
    EXPECT_EQ (displayText (p, ids::preDelay), "12.3 ms");

    // The range ends at 0.9, so a request for full feedback is held there.
    setPlain (p, ids::delayFeedback, 1.0f);
    EXPECT_FLOAT_EQ (plainValue (p, ids::delayFeedback), 0.9f);
    EXPECT_EQ (displayText (p, ids::delayFeedback), "90 %");

    // 265 Hz is a quarter of the way from 20 to 1000 Hz, (265 - 20) / 980 = 0.25, yet sits at half
    // the travel: the skew gives the low frequencies more room.
    EXPECT_NEAR (p.parameters.getParameter (ids::lowcut)->convertTo0to1 (265.0f), 0.5f, 1.0e-6f);
    // Skew 0.6: the lower half of the travel covers 31.5 % of the range.
    EXPECT_NEAR (p.parameters.getParameter (ids::preDelay)->convertFrom0to1 (0.5f), 150.0f * 0.315f, 0.1f);
}

// A host's value field: what the display shows, typed back, gives that value again, whatever
// its case and spacing.
TEST (Parameters, EveryShownTextTypedBackShowsTheSame)
{
    QuarrickSpaceAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 15);

    std::vector<float> normalised;
    // 1001 even points, both ends of the range included.
    for (int i = 0; i <= 1000; ++i)
        normalised.push_back ((float) i / 1000.0f);
    // The fixed seed makes a failure repeatable; the random points fall between the even ones.
    juce::Random random (12);
    for (int i = 0; i < 500; ++i)
        normalised.push_back (random.nextFloat());

    for (auto* param : params)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        ASSERT_NE (ranged, nullptr);
        // A copy for each parameter, since points are added and removed below according to its own
        // range.
        auto values = normalised;
        // Around 1 kHz, where the text changes unit. From 999.5 Hz up to 1 kHz the text reads
        // "1000 Hz", which is 1000 Hz and shows as "1.0 kHz": the one place the round trip cannot hold.
        for (const float hz : { 999.4f, 1000.0f, 1000.4f })
            values.push_back (ranged->convertTo0to1 (hz));
        // The suffix is checked as well as the value, so a parameter with another unit loses no
        // points.
        const auto inUnitSeam = [ranged] (float v) {
            const auto hz = ranged->convertFrom0to1 (v);
            return ranged->getText (v, 64).endsWith (" Hz") && hz >= 999.5f && hz < 1000.0f;
        };
        values.erase (std::remove_if (values.begin(), values.end(), inUnitSeam), values.end());

        for (const auto v : values)
        {
            // Texts are compared, not values, because the display rounds: a mix of 0.304 shows "30
            // %" and comes back as 0.30, which still shows "30 %".
            const auto shown = ranged->getText (v, 64);
            for (const auto& typed : { shown, shown.toLowerCase(), shown.toUpperCase(), shown.removeCharacters (" "), "  " + shown + " " })
                ASSERT_EQ (ranged->getText (ranged->getValueForText (typed), 64), shown)
                    << ranged->getParameterID() << " at " << v << " typed \"" << typed << "\"";
        }
    }
}

// Typed text is converted to a normalised value and straight back to text without being set on the
// parameter, so the cases cannot influence one another and can share a processor.
TEST (Parameters, TypedTextIsReadInTheUnitShown)
{
    QuarrickSpaceAudioProcessor p;
    struct Case
    {
        const char* id;
        const char* typed;
        const char* shown;
    };
    // A bare number takes the unit on display, so "0.4" for the mix is 0.4 % and shows "0 %", not
    // 40 %. A written unit is converted, as "0.05 s" gives 50 ms. Numbers outside the range stop
    // at its nearer end: "500 Hz" for the high cut gives 1.0 kHz.
    const Case cases[] = {
        { ids::wet, "40 %", "40 %" },
        { ids::wet, "40%", "40 %" },
        { ids::wet, "40", "40 %" },
        { ids::wet, "0.4", "0 %" },
        { ids::wet, "150 %", "100 %" },
        { ids::wet, "-5", "0 %" },
        { ids::delayFeedback, "95 %", "90 %" },
        { ids::size, "12.5", "12 %" },
        { ids::ducking, " 7 % ", "7 %" },
        { ids::highcut, "9.5 kHz", "9.5 kHz" },
        { ids::highcut, "9500 Hz", "9.5 kHz" },
        { ids::highcut, "9500", "9.5 kHz" },
        { ids::highcut, "9.5k", "9.5 kHz" },
        { ids::highcut, "9.5KHZ", "9.5 kHz" },
        { ids::highcut, "50000", "20.0 kHz" },
        { ids::highcut, "500 Hz", "1.0 kHz" },
        { ids::lowcut, "250 Hz", "250 Hz" },
        { ids::lowcut, "1 kHz", "1.0 kHz" },
        { ids::lowcut, "5", "20 Hz" },
        { ids::preDelay, "12.3 ms", "12.3 ms" },
        { ids::preDelay, "12.34 ms", "12.3 ms" },
        { ids::preDelay, "12.3", "12.3 ms" },
        { ids::preDelay, "0.05 s", "50 ms" },
        { ids::preDelay, "500 ms", "150 ms" },
        { ids::delaySync, "1/8", "1/8" },
        { ids::delaySync, "1 Bar", "1 Bar" },
        { ids::delaySync, "1bar", "1 Bar" },
        { ids::delaySync, " 2 BARS ", "2 Bars" },
        { ids::routing, "Serial", "Serial" },
        { ids::routing, "parallel", "Parallel" },
        { ids::pingPong, "On", "On" },
        { ids::pingPong, " OFF ", "Off" },
        { ids::pingPong, "yes", "On" },
        { ids::killDry, "1", "On" },
        { ids::killDry, "Off", "Off" },
        // Text that means nothing gives what it always gave: the bottom of the range, the first entry, off.
        { ids::wet, "loud", "0 %" },
        { ids::highcut, "bright", "1.0 kHz" },
        { ids::delaySync, "3/16", "1/64" },
        { ids::routing, "both", "Serial" },
        { ids::pingPong, "maybe", "Off" },
    };

    for (const auto& c : cases)
    {
        auto* param = p.parameters.getParameter (c.id);
        // The typed text is part of the message because several cases share an ID and would
        // otherwise look alike.
        EXPECT_EQ (param->getText (param->getValueForText (c.typed), 64), c.shown) << c.id << " typed \"" << c.typed << "\"";
    }
}
