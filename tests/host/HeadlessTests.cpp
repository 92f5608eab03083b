// A headless host (a render server, a DAW started from a shell without DISPLAY): the module makes
// no X connection (the host tests run under tests/no-display.sh, which fails on any), and an editor
// that cannot open is refused the way each format's hosts expect.
#include <gtest/gtest.h>
#include <atomic>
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
bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

std::atomic<int> hostIoErrors { 0 };

/** The handlers a host installs: X errors ignored (a server without a window manager lacks atoms
    JUCE asks about), I/O errors counted. */
bool installHostXHandlers()
{
    // Never closed: the handlers live in it, and libX11 keeps caches for the whole process that a
    // leak check would count as lost once JUCE unloads the library.
    static auto* x11 = new juce::DynamicLibrary();
    if (! x11->open ("libX11.so.6"))
        return false;
    using ErrorHandler = int (*) (void*, void*);
    using IoErrorHandler = int (*) (void*);
    auto setErrorHandler = reinterpret_cast<ErrorHandler (*) (ErrorHandler)> (x11->getFunction ("XSetErrorHandler"));
    auto setIoErrorHandler = reinterpret_cast<IoErrorHandler (*) (IoErrorHandler)> (x11->getFunction ("XSetIOErrorHandler"));
    if (setErrorHandler == nullptr || setIoErrorHandler == nullptr)
        return false;
    setErrorHandler ([] (void*, void*) { return 0; });
    setIoErrorHandler ([] (void*) {
        ++hostIoErrors;
        return 0;
    });
    return true;
}
} // namespace

TEST (Headless, TheVst3ControllerOffersNoEditorView)
{
    if (hasDisplay())
        GTEST_SKIP() << "DISPLAY is set";

    RawModule module;
    RawPlugin pair (module);
    ASSERT_TRUE (pair.ready());

    auto* view = pair.controller->createView (Vst::ViewType::kEditor);
    EXPECT_EQ (view, nullptr);
    if (view != nullptr)
        view->release();
}

TEST (Headless, TheLv2UiIsNotInstantiated)
{
    if (hasDisplay())
        GTEST_SKIP() << "DISPLAY is set";

    RawLv2 plugin (48000.0, 512);
    ASSERT_TRUE (plugin.ready);
    ASSERT_NE (plugin.uiDescriptor, nullptr);

    const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, plugin.handle };
    const LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*> (1) }; // any window: it must not be used
    const LV2_Feature* features[] = { &instanceAccess, &parent, nullptr };
    LV2UI_Widget widget = nullptr;
    const auto uri = lv2Uri();
    auto* ui = plugin.uiDescriptor->instantiate (
        plugin.uiDescriptor, uri.toRawUTF8(), (lv2Bundle().getFullPathName() + "/").toRawUTF8(),
        [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, &widget, features);
    EXPECT_EQ (ui, nullptr);
    if (ui != nullptr)
        plugin.uiDescriptor->cleanup (ui);
}

// The host's own view of it, through JUCE's VST3 hosting.
TEST (Headless, AHostSeesNoEditor)
{
    if (hasDisplay())
        GTEST_SKIP() << "DISPLAY is set";
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    EXPECT_FALSE (plugin->hasEditor());
    EXPECT_EQ (plugin->createEditorIfNeeded(), nullptr);
}

// The display goes away while the editor is open (tests/no-display.sh --given stops the server
// during this test): the host goes on working and ends normally. Xlib's default exit handler once
// ended the host from the module's message thread.
TEST (DisplayLoss, TheHostOutlivesTheDisplay)
{
    if (! hasDisplay() || juce::SystemStats::getEnvironmentVariable ("QUARRICK_DISPLAY_STOPS", {}).isEmpty())
        GTEST_SKIP() << "needs a display that tests/no-display.sh --given stops";

    ASSERT_TRUE (installHostXHandlers());
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto end = juce::Time::getMillisecondCounter() + 4000;
    for (juce::int64 block = 0; juce::Time::getMillisecondCounter() < end; ++block)
    {
        fillTestSignal (buffer, 48000.0, block * 512);
        plugin->processBlock (buffer, midi);
        pumpMessages (10);
    }
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    EXPECT_NE (pluginStateFromVst3State (state), nullptr);
    EXPECT_GT (hostIoErrors.load(), 0) << "the host's own handler heard of the loss";
    editor = nullptr;
    plugin->releaseResources();
}
