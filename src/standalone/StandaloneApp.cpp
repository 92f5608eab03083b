// The Standalone program: JUCE's Standalone window around the plug-in, with a command line that
// answers --help, --version and --list-devices, and a clear message instead of a crash when there
// is no X display to open, and one line when no audio device could be opened.
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cstdio>

namespace
{
// Prefixes the usage, version and error texts; the window title and the settings file take
// JucePlugin_Name instead.
constexpr const char* programName = "quarrick-space";

void printLine (std::FILE* stream, const juce::String& text)
{
    // The joined string is a temporary that lives until fputs returns, so its raw pointer must not
    // be kept beyond this statement.
    std::fputs ((text + "\n").toRawUTF8(), stream);
    // Flushed per line, so that text reaches a pipe or log at once and stdout and stderr keep
    // their relative order.
    std::fflush (stream);
}

juce::String usageText()
{
    // Adjacent literals are joined at compile time, which needs JucePlugin_Name to be a string
    // literal. The text has no final newline because printLine adds one.
    return juce::String ("Usage: ") + programName + " [--help | --version | --list-devices]\n"
                                                    "\n"
                                                    "Runs the " JucePlugin_Name " effect on live audio: the sound card's (or JACK's) input\n"
                                                    "goes through the effect to its output. The window's Options button picks the audio\n"
                                                    "system (ALSA or JACK; PipeWire serves JACK programs too), the devices, the sample rate\n"
                                                    "and the buffer size, and unmutes the input, which starts muted so that speakers and a\n"
                                                    "microphone cannot feed back. Settings and the effect's state are kept in\n"
                                                    "~/.config/" JucePlugin_Name ".settings and saved on quitting.\n"
                                                    "\n"
                                                    "Options:\n"
                                                    "  --help          show this text\n"
                                                    "  --version       show the version\n"
                                                    "  --list-devices  list the audio systems and their input and output devices\n"
                                                    "\n"
                                                    "Needs an X display (DISPLAY); exits with status 1 when it cannot open one.";
}

/** Whether an X display can be opened, asked the way JUCE will ask: through libX11, loaded at run time. */
juce::String displayProblem()
{
    // An empty result means that the display opened; anything else is the reason, which initialise
    // prints after the program name.
    const auto name = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    if (name.isEmpty())
        return "no X display: DISPLAY is not set (start it from a desktop session, or under xvfb-run)";

    juce::DynamicLibrary x11;
    if (! x11.open ("libX11.so.6"))
        return "cannot load libX11.so.6 to open the display " + name;

    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    // Both functions are looked up before either is called, so a display is never opened that
    // could not be closed again.
    auto openDisplay = reinterpret_cast<OpenDisplay> (x11.getFunction ("XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<CloseDisplay> (x11.getFunction ("XCloseDisplay"));
    if (openDisplay == nullptr || closeDisplay == nullptr)
        return "cannot load libX11.so.6 to open the display " + name;

    auto* display = openDisplay (name.toRawUTF8());
    if (display == nullptr)
        return "cannot open the X display " + name;
    // The connection was only a probe. It has to be closed while x11 is in scope, since the
    // library handle is released on return.
    closeDisplay (display);
    return {};
}

void listDevices()
{
    // A local manager that is never initialised: it can enumerate the device types without opening
    // a device.
    juce::AudioDeviceManager manager;
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        // getDeviceNames reports what the last scan found, so the scan has to come first.
        type->scanForDevices();
        printLine (stdout, type->getTypeName() + ":");
        for (const auto wantInputs : { true, false })
        {
            // A type with no inputs and the outputs A and B prints "inputs: none", then "outputs:
            // A, B".
            const auto names = type->getDeviceNames (wantInputs);
            printLine (stdout, juce::String ("  ") + (wantInputs ? "inputs: " : "outputs: ")
                                   + (names.isEmpty() ? juce::String ("none") : names.joinIntoString (", ")));
        }
    }
}

class QuarrickStandaloneApp final : public juce::JUCEApplication
{
public:
    QuarrickStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        // Has to happen before initialise calls getUserSettings, which uses these options to
        // locate the file.
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    // With true, JUCE does not hand a second launch's command line to the running instance, so
    // each launch answers its own arguments and the callback below can stay empty.
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        const auto args = getCommandLineParameterArray();
        // The order of these tests decides, not the order of the arguments: "--version --help"
        // prints the help, and "--help foo" does too, with status 0, because unknown arguments are
        // looked for later.
        if (args.contains ("--help") || args.contains ("-h"))
            return finish (0, stdout, usageText());
        if (args.contains ("--version"))
            return finish (0, stdout, juce::String (programName) + " (" JucePlugin_Name ") " JucePlugin_VersionString);
        if (args.contains ("--list-devices"))
        {
            listDevices();
            return finish (0, stdout, {});
        }
        // Reached only when no known option was given, so any non-empty argument is an error.
        // Status 2 marks wrong usage, apart from status 1 for a missing display.
        for (const auto& arg : args)
            if (arg.isNotEmpty())
                return finish (2, stderr, juce::String (programName) + ": unknown argument " + arg.quoted() + "; try --help");

        // Tested after the options, which therefore work without a display, and before the window,
        // whose creation needs one.
        if (const auto problem = displayProblem(); problem.isNotEmpty())
            return finish (1, stderr, juce::String (programName) + ": " + problem);

        // The last argument, false, leaves the settings file owned by appProperties; the window
        // only borrows it.
        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(),
            false);
        mainWindow->setVisible (true);

        // The window says so too, and offers the settings; nothing here waits for an answer.
        if (mainWindow->getDeviceManager().getCurrentAudioDevice() == nullptr)
            printLine (stderr, juce::String (programName) + ": no audio device is open; choose one with the window's Settings... or Options > Audio/MIDI Settings");
    }

    void shutdown() override
    {
        // The window goes first because it uses the settings that appProperties owns, and whatever
        // it stores while closing is then included in the save. After an early finish it is
        // already null.
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        // Null when a quit request arrives before the window exists. A retry below stores the
        // state again, replacing the earlier copy.
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // True when something modal was open. Cancelling completes asynchronously, so the quit is
        // asked for again after 100 ms, and repeatedly until nothing modal is left.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            // Captures nothing and looks the application up when it fires, since it may be gone by
            // then.
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    // Ends a run that opens no window. quit only asks the message loop to stop, so callers must
    // return straight afterwards; shutdown still runs.
    void finish (int status, std::FILE* stream, const juce::String& text)
    {
        if (text.isNotEmpty())
            printLine (stream, text);
        setApplicationReturnValue (status);
        quit();
    }

    // Declared before mainWindow, so it is destroyed after the window that borrows its settings.
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
} // namespace

// Outside the unnamed namespace, which gives it the external linkage that JUCE's start-up code
// needs to call it. The caller takes ownership of the returned object.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new QuarrickStandaloneApp();
}
