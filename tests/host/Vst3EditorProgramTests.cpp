// The editor's program box while a host changes the program, as Ardour does from its preset menu:
// the program parameter set on a thread that is not the module's message thread, with the editor
// embedded in the host's X window and served by the host's run loop. The box must then look as it
// does in an editor opened afterwards. A raw VST3 host of ours, since JUCE's hosting sets the
// program on its own thread; on a private Xvfb only (tests/editor/under_xvfb.sh), else skipped.
#include <gtest/gtest.h>
#include <poll.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>
#include "HostSupport.h"
#include "RawModule.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include "X11Window.h"

using namespace quarrick::host;
using namespace Steinberg;

namespace
{
// The program box's text, inside its frame (editor coordinates).
constexpr int boxX = 256, boxY = 31, boxWidth = 180, boxHeight = 22;

/** The host's UI thread: serves the module's file descriptors and timers, as a DAW's run loop does. */
class RunLoop final : public Linux::IRunLoop
{
public:
    tresult PLUGIN_API queryInterface (const TUID queried, void** object) override
    {
        if (FUnknownPrivate::iidEqual (queried, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
            return (*object = this), kResultOk;
        return (*object = nullptr), kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        fds.push_back ({ handler, fd });
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        fds.erase (std::remove_if (fds.begin(), fds.end(), [handler] (const auto& e) { return e.first == handler; }), fds.end());
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        timers.push_back ({ handler, milliseconds, Clock::now() });
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const auto& t) { return t.handler == handler; }), timers.end());
        return kResultOk;
    }

    /** Runs the loop on the calling thread for a while. */
    void run (int milliseconds)
    {
        const auto end = Clock::now() + std::chrono::milliseconds (milliseconds);
        while (Clock::now() < end)
        {
            std::vector<pollfd> polled;
            for (const auto& [handler, fd] : fds)
                polled.push_back ({ fd, POLLIN, 0 });
            poll (polled.data(), (nfds_t) polled.size(), 5);
            const auto ready = fds;
            for (size_t i = 0; i < polled.size() && i < ready.size(); ++i)
                if ((polled[i].revents & POLLIN) != 0)
                    ready[i].first->onFDIsSet (ready[i].second);
            const auto due = timers;
            for (const auto& t : due)
                if (Clock::now() - t.last >= std::chrono::milliseconds (t.interval))
                {
                    for (auto& registered : timers)
                        if (registered.handler == t.handler)
                            registered.last = Clock::now();
                    t.handler->onTimer();
                }
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Timer
    {
        Linux::ITimerHandler* handler;
        Linux::TimerInterval interval;
        Clock::time_point last;
    };
    std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> fds;
    std::vector<Timer> timers;
};

/** Takes every call; its frame offers the run loop. */
class QuietHost final : public Vst::IComponentHandler, public IPlugFrame
{
public:
    tresult PLUGIN_API queryInterface (const TUID queried, void** object) override
    {
        if (FUnknownPrivate::iidEqual (queried, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
            return (*object = static_cast<Vst::IComponentHandler*> (this)), kResultOk;
        if (FUnknownPrivate::iidEqual (queried, IPlugFrame::iid))
            return (*object = static_cast<IPlugFrame*> (this)), kResultOk;
        if (FUnknownPrivate::iidEqual (queried, Linux::IRunLoop::iid))
            return (*object = &runLoop), kResultOk;
        return (*object = nullptr), kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }
    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* size) override { return view->onSize (size); }

    RunLoop runLoop;
};

// As GTK hosts do, survive X errors from the plug-in's code instead of Xlib's default of exiting.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

TEST (Vst3Editor, ProgramBoxFollowsAProgramTheHostSetsOnItsOwnThread)
{
    if (std::getenv ("QUARRICK_UNDER_XVFB") == nullptr)
        GTEST_SKIP() << "runs under Xvfb only (tests/editor/under_xvfb.sh)";

    XSetErrorHandler (ignoreXError);
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);

    // The host outlives the plug-in, which lets go of it last.
    QuietHost host;
    RawModule module;
    ASSERT_NE (module.factory, nullptr);
    RawPlugin plugin (module);
    ASSERT_TRUE (plugin.ready());
    plugin.controller->setComponentHandler (&host);

    Vst::ParamID programId = Vst::kNoParamId;
    for (int32 i = 0; i < plugin.controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (plugin.controller->getParameterInfo (i, info) == kResultOk && (info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
            programId = info.id;
    }
    ASSERT_NE (programId, Vst::kNoParamId);

    const Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 880, 580, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    const auto openEditor = [&] {
        auto* view = plugin.controller->createView (Vst::ViewType::kEditor);
        if (view == nullptr)
            return view;
        view->setFrame (&host);
        if (view->attached (reinterpret_cast<void*> (parent), kPlatformTypeX11EmbedWindowID) != kResultOk)
        {
            view->release();
            return static_cast<IPlugView*> (nullptr);
        }
        for (int i = 0; i < 200 && ! hasViewableChild (display, parent); ++i)
            host.runLoop.run (50);
        host.runLoop.run (1000);
        return view;
    };
    const auto closeEditor = [] (IPlugView* view) {
        view->removed();
        view->setFrame (nullptr);
        view->release();
    };

    auto* view = openEditor();
    ASSERT_NE (view, nullptr);
    const auto before = windowPicture (display, parent, boxX, boxY, boxWidth, boxHeight);

    // "Dub Techno", from a thread of the host's.
    std::thread ([&] { plugin.controller->setParamNormalized (programId, 3.0 / 7.0); }).join();
    host.runLoop.run (1000);
    const auto after = windowPicture (display, parent, boxX, boxY, boxWidth, boxHeight);
    closeEditor (view);

    view = openEditor();
    ASSERT_NE (view, nullptr);
    const auto reopened = windowPicture (display, parent, boxX, boxY, boxWidth, boxHeight);
    closeEditor (view);

    ASSERT_EQ (before.size(), (size_t) (boxWidth * boxHeight));
    EXPECT_NE (reopened, before) << "a newly opened editor shows the same name as before the program change";
    EXPECT_EQ (after, reopened) << "the open editor's box does not name the program the host chose";

    XDestroyWindow (display, parent);
    XCloseDisplay (display);
}
