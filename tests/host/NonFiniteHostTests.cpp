// A host or modulator that sends a NaN or an infinity: JUCE's own hosting passes it through to the
// processing queue, the edit controller and the LV2 ports unchecked. It once silenced the plug-in
// for good (Width, D-Mix, High Cut), and the next saved project held "nan" for most parameters.
#include <gtest/gtest.h>
#include <limits>
#include "HostSupport.h"
#include "RawLv2.h"
#include "RawModule.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

using namespace quarrick::host;
using namespace Steinberg;

namespace
{
const std::vector<float> nonFinite = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };

/** The plug-in's own saved tree. An LV2 host saves its own port values beside it: those are the
    host's, which keeps what it set. */
juce::String stateText (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    std::unique_ptr<juce::XmlElement> xml;
    if (plugin.getPluginDescription().pluginFormatName == "LV2")
    {
        // The wrapper keeps the plug-in's block as JUCE's base-64 text in a string property.
        const auto text = state.toString().fromFirstOccurrenceOf (":StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        juce::MemoryBlock block;
        if (block.fromBase64Encoding (text))
            xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }
    else
        xml = pluginStateFromVst3State (state);
    return xml == nullptr ? juce::String ("no state") : xml->toString();
}

/** Two instances on the same program, fed the same signal in step. */
struct InstancePair
{
    explicit InstancePair (std::unique_ptr<juce::AudioPluginInstance> (*load) (double, int))
        : tested (load (48000.0, 512)), reference (load (48000.0, 512))
    {
        for (auto* plugin : { tested.get(), reference.get() })
            if (plugin != nullptr)
            {
                // By name: an LV2 host lists the programs in an order of its own.
                for (int i = 0; i < plugin->getNumPrograms(); ++i)
                    if (plugin->getProgramName (i) == "Space Echo")
                        plugin->setCurrentProgram (i);
                plugin->prepareToPlay (48000.0, 512);
            }
    }

    ~InstancePair()
    {
        for (auto* plugin : { tested.get(), reference.get() })
            if (plugin != nullptr)
                plugin->releaseResources();
    }

    /** The largest difference between the two outputs over `blocks` blocks; infinity when the
        tested output is not finite. Sets `peak` to the tested output's peak. */
    float play (int blocks, float& peak)
    {
        juce::AudioBuffer<float> a (2, 512), b (2, 512);
        juce::MidiBuffer midi;
        float difference = 0.0f;
        peak = 0.0f;
        for (int block = 0; block < blocks; ++block, position += 512)
        {
            fillTestSignal (a, 48000.0, position);
            b.makeCopyOf (a);
            tested->processBlock (a, midi);
            reference->processBlock (b, midi);
            peak = std::max (peak, peakOrInfinity (a));
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 512; ++i)
                    difference = std::max (difference, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));
        }
        return std::isfinite (peak) ? difference : std::numeric_limits<float>::infinity();
    }

    std::unique_ptr<juce::AudioPluginInstance> tested, reference;
    juce::int64 position = 0;
};

/** Each parameter in turn: the value is ignored, so the sound and the saved settings stay what
    they are in an instance that never received it. */
void expectNonFiniteValuesIgnored (std::unique_ptr<juce::AudioPluginInstance> (*load) (double, int), int expectedParameters,
                                   const std::vector<float>& values)
{
    const auto numParameters = [load] {
        auto plugin = load (48000.0, 512);
        return plugin == nullptr ? 0 : plugin->getParameters().size();
    }();
    ASSERT_EQ (numParameters, expectedParameters);

    for (int index = 0; index < numParameters; ++index)
        for (const auto value : values)
        {
            InstancePair pair (load);
            ASSERT_TRUE (pair.tested != nullptr && pair.reference != nullptr);
            auto* parameter = pair.tested->getParameters()[index];
            SCOPED_TRACE ((parameter->getName (64) + " set to " + juce::String (value)).toStdString());
            // Blocks and the message loop in turn, as a host runs: the host learns the program's
            // values from a restart that comes on its own thread, after a block. On a loaded machine
            // that takes longer, so the turns go on (up to 2 s) until both hosts show the program.
            float peak = 0.0f;
            auto* const referenceParameter = pair.reference->getParameters()[index];
            const auto settled = [&] {
                return stateText (*pair.reference).contains ("Space Echo") && stateText (*pair.tested).contains ("Space Echo")
                       && parameter->getValue() == referenceParameter->getValue();
            };
            for (int turn = 0; turn < 200 && (turn < 20 || ! settled()); ++turn)
            {
                pair.play (1, peak);
                pumpMessages (10);
            }
            ASSERT_TRUE (stateText (*pair.reference).contains ("Space Echo"));
            const auto normalised = parameter->getValue();

            parameter->setValue (value);
            EXPECT_LT (pair.play (10, peak), 1.0e-6f) << "while the value stands";
            pumpMessages (60);
            EXPECT_EQ (stateText (*pair.tested), stateText (*pair.reference));

            // A sane value follows.
            parameter->setValue (normalised);
            pair.play (10, peak);
            EXPECT_LT (pair.play (30, peak), 1.0e-6f) << "after a sane value";
            EXPECT_GT (peak, 0.01f);
            pumpMessages (60);
            const auto after = stateText (*pair.tested);
            EXPECT_EQ (after, stateText (*pair.reference));
            EXPECT_FALSE (after.containsIgnoreCase ("nan") || after.containsIgnoreCase ("\"inf")) << after;
        }
}
} // namespace

// Through JUCE's VST3 hosting the value goes to the processing queue and to the edit controller;
// the wrapper's bypass and program parameters are among them.
TEST (Vst3NonFinite, HostValuesThatAreNotFiniteAreIgnored)
{
    expectNonFiniteValuesIgnored (loadVst3, 17, nonFinite);
}

// Through JUCE's LV2 hosting a NaN goes to the parameter's control port (and to the enabled port
// for the host's bypass); the host itself turns an infinity into the end of the port's range.
TEST (Lv2NonFinite, PortValuesThatAreNotFiniteAreIgnored)
{
    expectNonFiniteValuesIgnored (loadLv2, 16, { nonFinite[0], nonFinite[1] });
}

// The edit controller alone, as a host's generic editor or automation read-back uses it: it must
// neither store a non-finite value nor report one.
TEST (Vst3NonFinite, TheControllerNeitherStoresNorReportsThem)
{
    RawModule module;
    RawPlugin pair (module);
    ASSERT_TRUE (pair.ready());
    auto* controller = pair.controller;

    const auto savedState = [&] {
        MemoryStream stream;
        pair.component->getState (&stream);
        return juce::MemoryBlock (stream.getData(), (size_t) stream.getSize());
    };

    ASSERT_EQ (controller->getParameterCount(), 17);
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info;
        ASSERT_EQ (controller->getParameterInfo (i, info), kResultOk);
        const auto before = controller->getParamNormalized (info.id);
        const auto stateBefore = savedState();
        for (const auto value : nonFinite)
        {
            SCOPED_TRACE ("parameter " + std::to_string (i) + " set to " + std::to_string (value));
            controller->setParamNormalized (info.id, value);
            EXPECT_EQ (controller->getParamNormalized (info.id), before);
            Vst::String128 text {};
            controller->getParamStringByValue (info.id, controller->getParamNormalized (info.id), text);
            const auto shown = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
            EXPECT_FALSE (shown.containsIgnoreCase ("nan") || shown.containsIgnoreCase ("inf")) << shown;
            EXPECT_TRUE (savedState() == stateBefore);
        }
    }
}

// A host of its own writes the enabled port directly (JUCE's LV2 hosting turns a NaN bypass into
// "enabled"): a NaN there once bypassed the plug-in while it stood.
TEST (Lv2NonFinite, ANaNInTheEnabledPortChangesNothing)
{
    RawLv2 tested (48000.0, 512), reference (48000.0, 512);
    ASSERT_TRUE (tested.ready && reference.ready);
    juce::AudioBuffer<float> signal (2, 512);
    float worst = 0.0f;
    for (int block = 0; block < 60; ++block)
    {
        if (block == 20)
            tested.control (RawLv2::enabled) = std::numeric_limits<float>::quiet_NaN();
        if (block == 40)
            tested.control (RawLv2::enabled) = -std::numeric_limits<float>::quiet_NaN();
        fillTestSignal (signal, 48000.0, block * 512);
        for (auto* instance : { &tested, &reference })
            instance->run (signal.getReadPointer (0), signal.getReadPointer (1), 512);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                worst = std::max (worst, std::abs (tested.output (channel)[i] - reference.output (channel)[i]));
    }
    EXPECT_LT (worst, 1.0e-6f);
}
