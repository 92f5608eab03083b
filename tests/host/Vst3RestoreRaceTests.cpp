// Ardour 7 reopens a session by choosing the last program through the program parameter, then
// restoring the saved state at once, on its own thread. It answers the wrapper's
// restartComponent (kParamValuesChanged) by reading every value and setting the changed ones back,
// and that request comes from the plug-in's own message thread, which runs alongside. This host
// does the same with the raw VST3 interfaces, and takes its time between reading and setting back,
// as a busy machine does: the state restored after the program must win, in the plug-in and in
// what the host shows.
#include <gtest/gtest.h>
#include <atomic>
#include <map>
#include <thread>
#include "HostSupport.h"
#include "RawModule.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

using namespace quarrick::host;
using namespace Steinberg;

namespace
{
/** Answers a restart as Ardour does; one from another thread than `hostThread` dawdles first. */
class EchoingHost final : public Vst::IComponentHandler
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
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        shown[id] = value;
        return kResultOk;
    }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if ((flags & Vst::kParamValuesChanged) == 0)
            return kResultOk;
        const bool late = std::this_thread::get_id() != hostThread;
        if (late)
            ++lateRestarts;
        std::map<Vst::ParamID, Vst::ParamValue> read;
        for (const auto& entry : shown)
            read[entry.first] = controller->getParamNormalized (entry.first);
        if (late)
            std::this_thread::sleep_for (std::chrono::milliseconds (40));
        for (const auto& [id, value] : read)
            if (shown[id] != value)
            {
                shown[id] = value;
                controller->setParamNormalized (id, value);
            }
        if (late)
            ++lateRestartsAnswered;
        return kResultOk;
    }

    Vst::IEditController* controller = nullptr;
    std::thread::id hostThread = std::this_thread::get_id();
    std::map<Vst::ParamID, std::atomic<Vst::ParamValue>> shown; // what the host shows, by parameter
    std::atomic<int> lateRestarts { 0 }, lateRestartsAnswered { 0 };
};

/** One component and its controller, connected, as a DAW creates them, with an echoing host. */
struct RawInstance
{
    explicit RawInstance (RawModule& module) : plugin (module), component (plugin.component), controller (plugin.controller)
    {
        if (! plugin.ready())
            return;
        host.controller = controller;
        controller->setComponentHandler (&host);
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info;
            controller->getParameterInfo (i, info);
            const auto title = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)));
            ids[title] = info.id;
            host.shown[info.id] = controller->getParamNormalized (info.id);
        }
        ready = true;
    }

    juce::MemoryBlock savedState()
    {
        MemoryStream stream;
        component->getState (&stream);
        return { stream.getData(), (size_t) stream.getSize() };
    }

    EchoingHost host; // outlives the plug-in, which lets go of it as it closes
    RawPlugin plugin;
    Vst::IComponent* const component;
    Vst::IEditController* const controller;
    std::map<juce::String, Vst::ParamID> ids;
    bool ready = false;
};
} // namespace

TEST (Vst3Host, KeepsTheRestoredStateWhenTheProgramsRestartOverlapsIt)
{
    // The saved session: "Space Echo", then four knobs by hand.
    auto first = loadVst3();
    ASSERT_NE (first, nullptr);
    first->setCurrentProgram (1);
    pumpMessages (100);
    const std::map<juce::String, float> handSet { { "Time", 0.5f }, { "Feedback", 0.3f / 0.9f }, { "D-Mix", 0.5f }, { "Ping-Pong", 0.0f } };
    for (const auto& [name, value] : handSet)
        findParameter (*first, name)->setValueNotifyingHost (value);
    pumpMessages();
    juce::MemoryBlock hostState;
    first->getStateInformation (hostState);
    auto saved = componentStateFromVst3State (hostState);
    ASSERT_GT (saved.getSize(), 0u);

    RawModule module;
    ASSERT_NE (module.factory, nullptr);
    // The restart's answer lands before the restore, during it, or (while the message thread is
    // still busy with the last one) after it: a few rounds meet each.
    for (const int pauseMs : { 0, 2, 10, 30, 60 })
    {
        SCOPED_TRACE ("pause between the restore and setComponentState " + std::to_string (pauseMs) + " ms");
        RawInstance instance (module);
        ASSERT_TRUE (instance.ready);
        const auto program = instance.ids.at ("Program");

        instance.controller->setParamNormalized (program, 1.0 / 7.0);
        MemoryStream stream (saved.getData(), (TSize) saved.getSize());
        instance.component->setState (&stream);
        std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
        stream.seek (0, IBStream::kIBSeekSet, nullptr);
        instance.controller->setComponentState (&stream);

        // Every late answer, then once more for a restart the message thread sends after those.
        const auto waitForLateAnswers = [&host = instance.host] {
            for (int wait = 0; wait < 100 && host.lateRestartsAnswered < host.lateRestarts; ++wait)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        };
        waitForLateAnswers();
        std::this_thread::sleep_for (std::chrono::milliseconds (60));
        waitForLateAnswers();

        const auto again = pluginStateFromVst3State (vst3StateWithComponentState (instance.savedState()));
        ASSERT_NE (again, nullptr);
        const auto expected = pluginStateFromVst3State (hostState);
        EXPECT_TRUE (again->isEquivalentTo (expected.get(), false)) << again->toString();
        for (const auto& [name, value] : handSet)
        {
            const auto id = instance.ids.at (name);
            EXPECT_NEAR (instance.controller->getParamNormalized (id), value, 1e-6) << name << " in the controller";
            EXPECT_NEAR (instance.host.shown[id], value, 1e-6) << name << " as the host shows it";
        }
    }
}
