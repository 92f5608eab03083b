// A small LV2 host with the plug-in's own editor, as Ardour and jalv embed it: the plug-in runs on
// an audio thread from the host's control port values; the editor is embedded in an X window,
// driven by the host's idle calls, and clicked and dragged with XTest. Checks that what the editor
// changes reaches the host's ports (all values of the program chosen with the editor's ">" button,
// a knob drag inside touch gestures), that what the host changes is not written back to it, and
// that the editor's program box names a preset the host restores (its picture against the one a
// newly opened editor shows).
// Usage: quarrick_lv2_editor_host BUNDLE_DIR   (needs an X display; exit status 0 when all holds)

#include <lv2/core/lv2.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../host/X11Window.h"

namespace
{
constexpr const char* pluginUri = "https://quarrick.audio/plugins/space";
constexpr uint32_t firstParameterPort = 9, numParameters = 15, blockSize = 512;
constexpr const char* names[numParameters] = { "Mix", "Drive", "Width", "Time", "Feedback", "D-Mix", "Low Cut", "High Cut",
                                               "Room Size", "Damping", "Routing", "Ping-Pong", "Pre-Delay", "Ducking", "Kill Dry" };
constexpr float defaults[numParameters] = { 30, 0, 100, 4, 0, 0, 20, 20000, 50, 50, 0, 0, 0, 0, 0 };
constexpr float spaceEcho[numParameters] = { 42, 15, 90, 5, 48, 35, 120, 9000, 55, 35, 0, 1, 18, 15, 0 };
constexpr uint32_t mixPort = firstParameterPort + 0;
// Editor coordinates of the ">" program button and of the MIX knob (880 x 580 layout).
constexpr int nextButtonX = 478, nextButtonY = 42, mixKnobX = 369, mixKnobY = 528;
// The program box's text, inside its frame.
constexpr int boxX = 256, boxY = 31, boxWidth = 180, boxHeight = 22;

int failures = 0;
void check (bool ok, const std::string& what)
{
    std::printf ("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    failures += ok ? 0 : 1;
}

struct UridMap
{
    std::mutex lock;
    std::vector<std::string> uris;

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<UridMap*> (handle);
        std::lock_guard<std::mutex> guard (self.lock);
        for (size_t i = 0; i < self.uris.size(); ++i)
            if (self.uris[i] == uri)
                return (LV2_URID) (i + 1);
        self.uris.emplace_back (uri);
        return (LV2_URID) self.uris.size();
    }
};

/** What the host knows: its control port values, and what the editor wrote and touched. */
struct Host
{
    std::array<std::atomic<float>, numParameters> values;
    std::mutex lock;
    std::vector<std::pair<uint32_t, float>> writes;
    std::vector<std::pair<uint32_t, bool>> touches;

    static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto& self = *static_cast<Host*> (controller);
        if (protocol != 0 || size != sizeof (float) || port < firstParameterPort || port >= firstParameterPort + numParameters)
            return;
        float value;
        std::memcpy (&value, buffer, sizeof value);
        self.values[port - firstParameterPort] = value;
        std::lock_guard<std::mutex> guard (self.lock);
        self.writes.emplace_back (port, value);
    }

    static void touch (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
    {
        auto& self = *static_cast<Host*> (handle);
        std::lock_guard<std::mutex> guard (self.lock);
        self.touches.emplace_back (port, grabbed);
    }

    void clear()
    {
        std::lock_guard<std::mutex> guard (lock);
        writes.clear();
        touches.clear();
    }
};

// Like GTK hosts, survive X errors from code in the plug-in (JUCE asks for some atoms that Xvfb
// has no window manager for) instead of Xlib's default of exiting.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

/** What a host's preset restore hands the plug-in: a factory program's index (JUCE's LV2 presets). */
struct ProgramPreset
{
    LV2_URID programKey = 0, intType = 0;
    int32_t index = 0;

    static const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto& self = *static_cast<ProgramPreset*> (handle);
        if (key != self.programKey)
            return nullptr;
        *size = sizeof self.index;
        *type = self.intType;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return &self.index;
    }
};

std::string findBinary (const std::filesystem::path& bundle)
{
    for (const auto& entry : std::filesystem::directory_iterator (bundle))
        if (entry.path().extension() == ".so")
            return entry.path().string();
    return {};
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s LV2_BUNDLE\n", argv[0]);
        return 2;
    }
    const auto binary = findBinary (argv[1]);
    void* library = binary.empty() ? nullptr : dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        std::fprintf (stderr, "FAIL: cannot load the plug-in from %s: %s\n", argv[1], dlerror());
        return 1;
    }
    auto pluginDescriptor = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    auto uiDescriptor = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
    const auto* plugin = pluginDescriptor != nullptr ? pluginDescriptor (0) : nullptr;
    const auto* ui = uiDescriptor != nullptr ? uiDescriptor (0) : nullptr;
    if (plugin == nullptr || ui == nullptr || std::strcmp (plugin->URI, pluginUri) != 0)
    {
        std::fprintf (stderr, "FAIL: no LV2 plug-in and UI with the URI %s\n", pluginUri);
        return 1;
    }

    XSetErrorHandler (ignoreXError);
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "FAIL: no X display\n");
        return 1;
    }

    UridMap uridMap;
    LV2_URID_Map map { &uridMap, UridMap::map };
    const int32_t maxBlock = (int32_t) blockSize;
    const LV2_URID intType = map.map (map.handle, LV2_ATOM__Int);
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_BUF_SIZE__maxBlockLength), sizeof maxBlock, intType, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    LV2_Feature mapFeature { LV2_URID__map, &map }, optionsFeature { LV2_OPTIONS__options, (void*) options },
        boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* pluginFeatures[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    LV2_Handle instance = plugin->instantiate (plugin, 48000.0, argv[1], pluginFeatures);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "FAIL: the plug-in does not instantiate\n");
        return 1;
    }

    Host host;
    for (uint32_t i = 0; i < numParameters; ++i)
        host.values[i] = defaults[i];

    // Ports: 2 + 2 audio, atom in and out, latency, free-wheeling, enabled, then the parameters.
    std::vector<float> audio (4 * blockSize, 0.0f);
    alignas (8) std::array<uint8_t, 1 << 16> atomIn {}, atomOut {};
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    std::array<float, numParameters> controls {};
    for (uint32_t c = 0; c < 4; ++c)
        plugin->connect_port (instance, c, audio.data() + c * blockSize);
    plugin->connect_port (instance, 4, atomIn.data());
    plugin->connect_port (instance, 5, atomOut.data());
    plugin->connect_port (instance, 6, &latency);
    plugin->connect_port (instance, 7, &freeWheeling);
    plugin->connect_port (instance, 8, &enabled);
    for (uint32_t i = 0; i < numParameters; ++i)
        plugin->connect_port (instance, firstParameterPort + i, &controls[i]);
    if (plugin->activate != nullptr)
        plugin->activate (instance);

    const LV2_URID sequenceType = map.map (map.handle, LV2_ATOM__Sequence), chunkType = map.map (map.handle, LV2_ATOM__Chunk);
    std::atomic<bool> running { true };
    std::thread audioThread ([&] {
        while (running)
        {
            for (uint32_t i = 0; i < numParameters; ++i)
                controls[i] = host.values[i];
            auto* in = reinterpret_cast<LV2_Atom_Sequence*> (atomIn.data());
            in->atom = { sizeof (LV2_Atom_Sequence_Body), sequenceType };
            in->body = { 0, 0 };
            auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
            out->atom = { (uint32_t) (atomOut.size() - sizeof (LV2_Atom)), chunkType };
            plugin->run (instance, blockSize);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    });

    const auto screen = DefaultScreen (display);
    const Window parent = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, 880, 580, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, instance }, parentFeature { LV2_UI__parent, (void*) (uintptr_t) parent },
        idleFeature { LV2_UI__idleInterface, nullptr };
    LV2UI_Touch touch { &host, Host::touch };
    LV2_Feature touchFeature { LV2_UI__touch, &touch };
    const LV2_Feature* uiFeatures[] = { &mapFeature, &instanceFeature, &parentFeature, &idleFeature, &touchFeature, &optionsFeature, nullptr };
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle editor = ui->instantiate (ui, pluginUri, argv[1], Host::write, &host, &widget, uiFeatures);
    const auto* idle = editor != nullptr && ui->extension_data != nullptr
                           ? static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface))
                           : nullptr;
    if (editor == nullptr || idle == nullptr)
    {
        std::fprintf (stderr, "FAIL: the editor does not open\n");
        return 1;
    }

    const auto pump = [&] (double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
        while (std::chrono::steady_clock::now() < end)
        {
            idle->idle (editor);
            std::this_thread::sleep_for (std::chrono::milliseconds (15));
        }
    };
    // A loaded machine may take a while to deliver the events: wait for what must come, up to a bound.
    const auto pumpUntil = [&] (auto&& done, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
        while (! done() && std::chrono::steady_clock::now() < end)
            pump (0.05);
    };
    const auto pointer = [&] (int x, int y, int button = 0, bool press = false) {
        XTestFakeMotionEvent (display, screen, x, y, CurrentTime);
        if (button != 0)
            XTestFakeButtonEvent (display, (unsigned) button, press, CurrentTime);
        XFlush (display);
        pump (0.05);
    };
    // On a busy machine the editor has handled a button release only at the next X event (seen
    // about once in six runs; JUCE noticed it at the next press). A hand keeps moving after it
    // lets go: while waiting, the pointer moves by one pixel every second.
    const auto pumpUntilMoving = [&] (auto&& done, double seconds, int x, int y) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
        for (int tick = 1; ! done() && std::chrono::steady_clock::now() < end; ++tick)
        {
            pump (0.05);
            if (tick % 20 == 0)
            {
                XTestFakeMotionEvent (display, screen, x + (tick / 20) % 2, y, CurrentTime);
                XFlush (display);
            }
        }
    };
    const auto showsValues = [&] (const float* expected, std::string& differences) {
        differences.clear();
        for (uint32_t i = 0; i < numParameters; ++i)
            if (std::abs (host.values[i] - expected[i]) > 1.0e-3f * std::max (1.0f, std::abs (expected[i])))
                differences += std::string (" ") + names[i] + "=" + std::to_string (host.values[i]) + " (expected "
                               + std::to_string (expected[i]) + ")";
        return differences.empty();
    };

    // Clicks before the editor's own window is mapped would land on ours.
    const auto editorIsViewable = [&] { return quarrick::host::hasViewableChild (display, parent); };
    pumpUntil (editorIsViewable, 10.0);
    pump (1.0);
    check (editorIsViewable(), "the editor's window is shown inside the host's");
    std::string differences;
    bool shows = showsValues (defaults, differences);
    check (shows, "with the editor open, the host still shows the defaults" + differences);

    // The host moves Mix (automation, or its own control): the plug-in follows, nothing comes back.
    host.clear();
    host.values[0] = 55.0f;
    pump (0.5);
    {
        std::lock_guard<std::mutex> guard (host.lock);
        check (host.writes.empty(), "a value the host set is not written back to it (" + std::to_string (host.writes.size()) + " writes)");
    }

    // The editor's ">" button: "Default" to "Space Echo", changed by the plug-in itself.
    host.clear();
    pointer (nextButtonX, nextButtonY);
    pointer (nextButtonX, nextButtonY, 1, true);
    pointer (nextButtonX, nextButtonY, 1, false);
    pumpUntilMoving ([&] { return showsValues (spaceEcho, differences); }, 20.0, nextButtonX, nextButtonY);
    pump (0.3);
    shows = showsValues (spaceEcho, differences);
    check (shows, "after the editor's program change the host shows \"Space Echo\"" + differences);

    // A drag on the MIX knob: one gesture, the host follows it and ends where the knob ends.
    host.clear();
    // At a hand's pace.
    pointer (mixKnobX, mixKnobY);
    pointer (mixKnobX, mixKnobY, 1, true);
    pump (0.2);
    for (int step = 1; step <= 8; ++step)
    {
        pointer (mixKnobX, mixKnobY - 5 * step);
        pump (0.05);
    }
    pump (0.3);
    pointer (mixKnobX, mixKnobY - 40, 1, false);
    const auto gestureEnded = [&] {
        std::lock_guard<std::mutex> guard (host.lock);
        return ! host.touches.empty() && ! host.touches.back().second;
    };
    pumpUntilMoving (gestureEnded, 20.0, mixKnobX, mixKnobY - 40);
    pump (0.3);
    {
        std::lock_guard<std::mutex> guard (host.lock);
        size_t mixWrites = 0;
        float lastMix = NAN;
        for (const auto& [port, value] : host.writes)
            if (port == mixPort)
                ++mixWrites, lastMix = value;
        const bool touched = host.touches.size() == 2 && host.touches.front() == std::make_pair (mixPort, true)
                             && host.touches.back() == std::make_pair (mixPort, false);
        std::string touches;
        for (const auto& [port, grabbed] : host.touches)
            touches += " " + std::to_string (port) + (grabbed ? " on" : " off");
        check (touched, "the knob drag is one touch gesture on the Mix port (touch calls:" + touches + ")");
        check (mixWrites >= 2 && lastMix > spaceEcho[0] && host.values[0] == lastMix,
               "the host follows the drag: " + std::to_string (mixWrites) + " writes, Mix now " + std::to_string (host.values[0]));
    }

    // The host restores the factory preset "Dub Techno" from its preset menu, on its own thread,
    // while the editor is open: the box must name it, as an editor opened afterwards does.
    const auto boxPicture = [&] { return quarrick::host::windowPicture (display, parent, boxX, boxY, boxWidth, boxHeight); };
    const auto beforeRestore = boxPicture();
    const auto* state = static_cast<const LV2_State_Interface*> (plugin->extension_data (LV2_STATE__interface));
    ProgramPreset preset { map.map (map.handle, (std::string (pluginUri) + ":Program").c_str()), intType, 3 };
    check (state != nullptr && state->restore != nullptr, "the plug-in has the state interface");
    if (state != nullptr && state->restore != nullptr)
        std::thread ([&] { state->restore (instance, ProgramPreset::retrieve, &preset, 0, nullptr); }).join();
    pump (1.0);
    const auto afterRestore = boxPicture();

    ui->cleanup (editor);
    editor = ui->instantiate (ui, pluginUri, argv[1], Host::write, &host, &widget, uiFeatures);
    check (editor != nullptr, "the editor opens again");
    if (editor != nullptr)
    {
        pump (0.5);
        pumpUntil (editorIsViewable, 10.0);
        pump (1.0);
        const auto reopened = boxPicture();
        check (reopened != beforeRestore, "a newly opened editor's program box shows another name than before the restore");
        check (afterRestore == reopened, "after the host restored \"Dub Techno\", the open editor's program box shows what a newly opened one shows");
        ui->cleanup (editor);
    }

    running = false;
    audioThread.join();
    if (plugin->deactivate != nullptr)
        plugin->deactivate (instance);
    plugin->cleanup (instance);
    XDestroyWindow (display, parent);
    XCloseDisplay (display);
    std::printf (failures == 0 ? "LV2 editor check passed\n" : "LV2 editor check: %d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
