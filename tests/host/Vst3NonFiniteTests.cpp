// A host or modulator that sends a NaN or an infinity: JUCE's own hosting passes it through to the
// processing queue and to the edit controller unchecked. It once silenced the plug-in for good
// (Width, D-Mix, High Cut), and the next saved project held "nan" for most parameters.
#include <gtest/gtest.h>
#include <limits>
#include "HostSupport.h"
#include "RawModule.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

using namespace quarrick::host;
using namespace Steinberg;

namespace
{
const float nonFinite[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };

juce::String stateText (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    const auto xml = pluginStateFromVst3State (state);
    return xml == nullptr ? juce::String ("no state") : xml->toString();
}

/** Peak of the output over `blocks` blocks of the test signal, infinity when any sample is not finite. */
float play (juce::AudioPluginInstance& plugin, int blocks, juce::int64& position)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int block = 0; block < blocks; ++block, position += 512)
    {
        fillTestSignal (buffer, 48000.0, position);
        plugin.processBlock (buffer, midi);
        peak = std::max (peak, peakOrInfinity (buffer));
    }
    return peak;
}
} // namespace

// Each parameter in turn, the wrapper's bypass and program among them, from the processing queue
// (and, through JUCE's host, the edit controller): the value is ignored, the sound and the saved
// project stay what they were.
TEST (Vst3NonFinite, HostValuesThatAreNotFiniteAreIgnored)
{
    const auto numParameters = [] {
        auto plugin = loadVst3();
        return plugin == nullptr ? 0 : plugin->getParameters().size();
    }();
    ASSERT_EQ (numParameters, 17);

    for (int index = 0; index < numParameters; ++index)
        for (const auto value : nonFinite)
        {
            auto plugin = loadVst3();
            ASSERT_NE (plugin, nullptr);
            auto* parameter = plugin->getParameters()[index];
            SCOPED_TRACE ((parameter->getName (64) + " set to " + juce::String (value)).toStdString());
            plugin->setCurrentProgram (1);
            plugin->prepareToPlay (48000.0, 512);
            juce::int64 position = 0;
            play (*plugin, 20, position);
            pumpMessages (60);
            const auto before = stateText (*plugin);
            const auto normalised = parameter->getValue();

            parameter->setValue (value);
            const auto peakWhileSet = play (*plugin, 10, position);
            pumpMessages (60);
            EXPECT_TRUE (std::isfinite (peakWhileSet));
            EXPECT_EQ (stateText (*plugin), before);

            // A sane value follows: the sound is back at once, as it was.
            parameter->setValue (normalised);
            play (*plugin, 10, position);
            const auto peakAfter = play (*plugin, 30, position);
            EXPECT_TRUE (std::isfinite (peakAfter) && peakAfter > 0.01f) << "peak " << peakAfter;
            pumpMessages (60);
            const auto after = stateText (*plugin);
            EXPECT_EQ (after, before);
            EXPECT_FALSE (after.containsIgnoreCase ("nan") || after.containsIgnoreCase ("inf")) << after;
            plugin->releaseResources();
        }
}

// The edit controller alone, as a host's generic editor or automation read-back uses it: it must
// neither store a non-finite value nor report one.
TEST (Vst3NonFinite, TheControllerNeitherStoresNorReportsThem)
{
    RawModule module;
    ASSERT_NE (module.factory, nullptr);

    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    for (int32 i = 0; i < module.factory->countClasses(); ++i)
        if (PClassInfo info; module.factory->getClassInfo (i, &info) == kResultOk && std::string (info.category) == kVstAudioEffectClass)
            module.factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
    ASSERT_NE (component, nullptr);
    ASSERT_EQ (component->initialize (nullptr), kResultOk);
    TUID controllerId;
    ASSERT_EQ (component->getControllerClassId (controllerId), kResultOk);
    ASSERT_EQ (module.factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)), kResultOk);
    ASSERT_EQ (controller->initialize (nullptr), kResultOk);
    FUnknownPtr<Vst::IConnectionPoint> componentPoint (component), controllerPoint (controller);
    ASSERT_TRUE (componentPoint != nullptr && controllerPoint != nullptr);
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);

    const auto savedState = [&] {
        MemoryStream stream;
        component->getState (&stream);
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

    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    controller->terminate();
    controller->release();
    component->terminate();
    component->release();
}
