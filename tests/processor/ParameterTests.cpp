#include <gtest/gtest.h>
#include "ProcessorTestHelpers.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterText.h"

using namespace quarrick;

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
    ASSERT_EQ (params.size(), 15);

    for (int i = 0; i < 15; ++i)
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        SCOPED_TRACE (rows[i].id);
        EXPECT_EQ (param->getParameterID(), rows[i].id);
        EXPECT_EQ (param->getName (100), rows[i].name);
        EXPECT_EQ (param->getLabel(), rows[i].label);
        EXPECT_EQ (param->getText (param->getValue(), 0), rows[i].defaultText);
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
    const Case cases[] = {
        { percentText, 0.3f, "30 %" },          { percentText, 0.9f, "90 %" },
        { percentText, 1.0f, "100 %" },         { percentText, 0.125f, "12 %" },
        { frequencyText, 20.0f, "20 Hz" },      { frequencyText, 999.0f, "999 Hz" },
        { frequencyText, 1000.0f, "1.0 kHz" },  { frequencyText, 12500.0f, "12.5 kHz" },
        { frequencyText, 20000.0f, "20.0 kHz" }, { millisecondsText, 0.0f, "0 ms" },
        { millisecondsText, 18.0f, "18 ms" },   { millisecondsText, 12.5f, "12.5 ms" },
        { millisecondsText, 0.1f, "0.1 ms" },   { millisecondsText, 150.0f, "150 ms" },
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

    setPlain (p, ids::highcut, 1000.0f);
    setPlain (p, ids::lowcut, 1000.0f);
    EXPECT_EQ (displayText (p, ids::highcut), "1.0 kHz");
    EXPECT_EQ (displayText (p, ids::lowcut), "1.0 kHz");

    setPlain (p, ids::preDelay, 12.34f);
    EXPECT_FLOAT_EQ (plainValue (p, ids::preDelay), 12.3f);
    EXPECT_EQ (displayText (p, ids::preDelay), "12.3 ms");

    setPlain (p, ids::delayFeedback, 1.0f);
    EXPECT_FLOAT_EQ (plainValue (p, ids::delayFeedback), 0.9f);
    EXPECT_EQ (displayText (p, ids::delayFeedback), "90 %");

    EXPECT_NEAR (p.parameters.getParameter (ids::lowcut)->convertTo0to1 (265.0f), 0.5f, 1.0e-6f);
    // Skew 0.6: the lower half of the travel covers 31.5 % of the range.
    EXPECT_NEAR (p.parameters.getParameter (ids::preDelay)->convertFrom0to1 (0.5f), 150.0f * 0.315f, 0.1f);
}

TEST (Parameters, TextTypedByAHostIsReadInTheParametersUnit)
{
    QuarrickSpaceAudioProcessor p;
    struct Case
    {
        const char* id;
        const char* text;
        float plain;
    };
    const Case cases[] = {
        { ids::lowcut, "250 Hz", 250.0f },
        { ids::highcut, "50000", 20000.0f },
        { ids::preDelay, "12.34 ms", 12.3f },
        { ids::routing, "Parallel", 1.0f },
        { ids::delaySync, "1 Bar", 6.0f },
    };

    for (const auto& c : cases)
    {
        auto* param = p.parameters.getParameter (c.id);
        const auto normalised = param->getValueForText (c.text);
        EXPECT_NEAR (param->convertFrom0to1 (normalised), c.plain, 1.0e-3f) << c.id << " " << c.text;
    }
}
