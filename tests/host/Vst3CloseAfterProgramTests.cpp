// A user of a JUCE-based host (Tracktion Waveform, JUCE's plug-in host) changes programs and
// knobs, then closes the plug-in at once. JUCE's host queues a restart that reaches it from another
// thread than its own and runs it later on the instance, deleted by then: the module must make
// every call into the host's component handler on the host's thread. Under AddressSanitizer a
// late one shows as a heap-use-after-free; in a release build now and then as a crash.
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include "HostSupport.h"
#include "RawModule.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

using namespace quarrick::host;

TEST (Vst3Host, ClosingRightAfterProgramAndKnobChangesLeavesNothingForTheHostToRunLater)
{
#if QUARRICK_ADDRESS_SANITIZER
    constexpr int rounds = 200;
#else
    constexpr int rounds = 40;
#endif
    juce::Random random (21);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (int round = 0; round < rounds; ++round)
    {
        auto plugin = loadVst3();
        ASSERT_NE (plugin, nullptr);
        const auto programs = plugin->getNumPrograms();
        plugin->setCurrentProgram (1 + round % (programs - 1));
        findParameter (*plugin, "Mix")->setValueNotifyingHost (random.nextFloat());
        if (round % 2 == 0)
            pumpMessages (1 + random.nextInt (5));
        plugin->setCurrentProgram (random.nextInt (programs));
        findParameter (*plugin, "Time")->setValueNotifyingHost (random.nextFloat());
        // The plug-in's own threads go on while the host's thread is busy elsewhere.
        juce::Thread::sleep (random.nextInt (12));
        plugin.reset();
        // The host's message loop runs on: whatever the instance left queued runs now.
        pumpMessages (100);
    }
    std::printf ("close after a program: %d rounds in %.1f s\n", rounds, (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
}

namespace
{
using namespace Steinberg;

/** Records every call into it, and on which thread. */
class RecordingHandler final : public Vst::IComponentHandler
{
public:
    tresult PLUGIN_API queryInterface (const TUID queried, void** object) override
    {
        if (FUnknownPrivate::iidEqual (queried, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
            return (*object = this), kResultOk;
        return (*object = nullptr), kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return record(); }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return record(); }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return record(); }
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if ((flags & Vst::kParamValuesChanged) != 0)
            ++restarts;
        return record();
    }

    std::atomic<int> calls { 0 }, callsElsewhere { 0 }, restarts { 0 };

private:
    tresult record()
    {
        ++calls;
        if (std::this_thread::get_id() != hostThread)
            ++callsElsewhere;
        return kResultOk;
    }

    std::thread::id hostThread = std::this_thread::get_id();
};
} // namespace

// The raw interfaces show where each call comes from: none from a thread of the plug-in's, the
// program's restart at the host's next call on its thread, and nothing after the handler is gone.
TEST (Vst3Host, CallsIntoTheComponentHandlerComeOnlyOnTheHostsThread)
{
    RawModule module;
    ASSERT_NE (module.factory, nullptr);
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    for (int32 i = 0; i < module.factory->countClasses(); ++i)
    {
        PClassInfo info;
        if (module.factory->getClassInfo (i, &info) == kResultOk && std::string (info.category) == kVstAudioEffectClass)
            module.factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
    }
    ASSERT_NE (component, nullptr);
    ASSERT_EQ (component->initialize (nullptr), kResultOk);
    TUID controllerId;
    ASSERT_EQ (component->getControllerClassId (controllerId), kResultOk);
    ASSERT_EQ (module.factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)), kResultOk);
    ASSERT_EQ (controller->initialize (nullptr), kResultOk);
    FUnknownPtr<Vst::IConnectionPoint> componentPoint (component), controllerPoint (controller);
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);
    RecordingHandler handler;
    controller->setComponentHandler (&handler);

    Vst::ParamID program = 0, mix = 0;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info;
        controller->getParameterInfo (i, info);
        const auto title = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)));
        (title == "Program" ? program : title == "Mix" ? mix
                                                       : info.id) = info.id;
    }

    for (int round = 0; round < 3; ++round)
    {
        controller->setParamNormalized (program, (1 + round) / 7.0);
        std::this_thread::sleep_for (std::chrono::milliseconds (150));
        EXPECT_EQ (handler.callsElsewhere.load(), 0) << "round " << round << ": a call came from another thread";
        const auto restartsBefore = handler.restarts.load();
        Vst::String128 text;
        controller->getParamStringByValue (mix, 0.5, text);
        EXPECT_GT (handler.restarts.load(), restartsBefore) << "round " << round << ": no restart at the host's next call";
    }

    controller->setParamNormalized (program, 5.0 / 7.0);
    controller->setComponentHandler (nullptr);
    const auto callsAtClose = handler.calls.load();
    std::this_thread::sleep_for (std::chrono::milliseconds (150));
    EXPECT_EQ (handler.calls.load(), callsAtClose) << "a call after the handler was removed";
    EXPECT_EQ (handler.callsElsewhere.load(), 0);

    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    controller->terminate();
    controller->release();
    component->terminate();
    component->release();
}
