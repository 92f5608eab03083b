// A small VST3 host, built natively and for Windows, that loads the shipped module the way a DAW
// does, checks what the DAW sees and renders a fixed input so the two platforms can be compared.

#include <juce_audio_processors/juce_audio_processors.h>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace
{
// The sample positions further down are written out for this rate, so changing it alone would
// shift the times they stand for and the pitch-to-block relation of the whole input.
constexpr double sampleRateHz = 48000.0;
constexpr int blockSamples = 512;
// Four seconds, which is exactly 375 blocks of 512. readRaw also derives the only file size it
// accepts from this, so a new length makes older reference files unreadable.
constexpr int totalSamples = 4 * 48000;
constexpr int inputEndSample = 62400; // 1.3 s: everything after this is the effect's own tail
constexpr int settleSamples = 12288;  // 256 ms, well past every parameter ramp

// Raised only by check; run turns it into the closing summary and the exit status.
int failures = 0;

// Reports one result and carries on, so a single run lists as many failures as it can. A caller
// that cannot continue after a failure has to return by itself.
void check (bool ok, const juce::String& what)
{
    std::cout << (ok ? "ok: " : "FAIL: ") << what << std::endl;
    if (! ok)
        ++failures;
}

/** The fixed test input: a noise burst at 0.25 s, then 300 ms of two tones (440 Hz left, 660 Hz right) at 1 s. */
juce::AudioBuffer<float> makeInput()
{
    juce::AudioBuffer<float> input (2, totalSamples);
    input.clear();
    // A fixed seed and unsigned arithmetic, which wraps at 32 bits by definition, give the same
    // noise on both platforms.
    uint32_t noiseState = 12345u;

    for (int i = 12000; i < 12480; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            // The state advances once per channel, so left and right get different noise.
            noiseState = noiseState * 1664525u + 1013904223u;
            // The shift leaves 24 bits, which a float holds exactly. Dividing by 2^23 and
            // subtracting 1 gives -1 up to just under 1, halved to -0.5 up to just under 0.5; a
            // shifted value of 8388608 becomes 0.
            input.setSample (ch, i, 0.5f * ((float) (noiseState >> 8) / 8388608.0f - 1.0f));
        }
    }

    // The end must stay equal to inputEndSample, or the tail measurement in run would include part
    // of the tones.
    for (int i = 48000; i < 62400; ++i)
    {
        // Time counts from the start of the tones, so both begin at phase zero. In 0.3 s they
        // complete 132 and 198 whole cycles, so they also stop at a zero crossing, without a
        // click.
        const auto t = (double) (i - 48000) / sampleRateHz;
        input.setSample (0, i, (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t)));
        input.setSample (1, i, (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * 660.0 * t)));
    }
    return input;
}

// Processes the input in blocks as a host would. The plug-in keeps its delay and reverb state
// between calls, so the result also depends on what it processed before; run calls processSilence
// first for that reason.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input)
{
    // Copying the input only provides the right size; the loop overwrites all of its samples.
    juce::AudioBuffer<float> output (input);
    juce::AudioBuffer<float> block (2, blockSamples);
    juce::MidiBuffer midi;

    for (int start = 0; start < totalSamples; start += blockSamples)
    {
        const int n = juce::jmin (blockSamples, totalSamples - start);
        // The last argument keeps the existing allocation if a final block is shorter. With 375
        // full blocks that does not happen now, but another totalSamples would need it.
        block.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);
        plugin.processBlock (block, midi);
        // The plug-in may leave events of its own in the buffer, and they would otherwise go back
        // in as input to the next block.
        midi.clear();
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
    }
    return output;
}

/** Lets parameter ramps finish before a render, so that a render depends only on the settings. */
void processSilence (juce::AudioPluginInstance& plugin, int samples)
{
    juce::AudioBuffer<float> silence (2, blockSamples);
    juce::MidiBuffer midi;
    // Runs whole blocks only, so a count is rounded up: 12288 samples are 24 blocks, while 600
    // would be processed as 1024.
    for (int done = 0; done < samples; done += blockSamples)
    {
        // processBlock writes its output into the same buffer, so without clearing it again the
        // effect would be fed its own output.
        silence.clear();
        plugin.processBlock (silence, midi);
    }
}

// Takes the channels together over start up to, but not including, end.
double rms (const juce::AudioBuffer<float>& b, int start, int end)
{
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = start; i < end; ++i)
            sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
    // The lower bound of 1 makes an empty range return 0 instead of dividing by zero.
    return std::sqrt (sum / juce::jmax (1, (end - start) * b.getNumChannels()));
}

// The floor turns digital silence into -240 dB rather than minus infinity, so levels can still be
// subtracted from each other.
double toDb (double x) { return 20.0 * std::log10 (juce::jmax (x, 1.0e-12)); }

// Writes headerless floats, left and right interleaved, in the machine's own byte order. readRaw
// depends on exactly this layout.
bool writeRaw (const juce::AudioBuffer<float>& b, const juce::File& file)
{
    juce::MemoryBlock data;
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            const float v = b.getSample (ch, i);
            data.append (&v, sizeof (v));
        }
    return file.replaceWithData (data.getData(), data.getSize());
}

juce::AudioBuffer<float> readRaw (const juce::File& file)
{
    juce::MemoryBlock data;
    // With no header, the length is the only format check: 192000 frames x 2 channels x 4 bytes =
    // 1536000 bytes. A missing file or another length gives an empty buffer, which the caller
    // recognises by its sample count.
    if (! file.loadFileAsData (data) || data.getSize() != (size_t) totalSamples * 2 * sizeof (float))
        return {};
    juce::AudioBuffer<float> b (2, totalSamples);
    auto* samples = static_cast<const float*> (data.getData());
    for (int i = 0; i < totalSamples; ++i)
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, i, samples[2 * i + ch]);
    return b;
}

void checkIdentity (const juce::PluginDescription& d)
{
    check (d.name == "Quarrick Space", "name \"" + d.name + "\"");
    check (d.manufacturerName == "Quarrick", "vendor \"" + d.manufacturerName + "\"");
    check (d.version == "2.3.0", "version \"" + d.version + "\"");
    check (d.category.contains ("Fx"), "category \"" + d.category + "\"");
    check (! d.isInstrument, "an effect, not an instrument");
    check (d.numInputChannels == 2 && d.numOutputChannels == 2,
           "stereo in and out (" + juce::String (d.numInputChannels) + "/" + juce::String (d.numOutputChannels) + ")");
}

// Must run on a fresh instance, before run chooses a program, because the texts compared below are
// those of the default settings.
void checkParameters (juce::AudioPluginInstance& plugin)
{
    static const juce::StringArray expected { "Mix", "Drive", "Width", "Time", "Feedback", "D-Mix", "Low Cut", "High Cut",
                                              "Room Size", "Damping", "Routing", "Ping-Pong", "Pre-Delay", "Ducking", "Kill Dry" };
    juce::StringArray names;
    juce::StringArray extra;
    for (auto* p : plugin.getParameters())
    {
        const auto name = p->getName (64);
        // Bypass and the program selector are listed beside the plug-in's own parameters. They are
        // set aside here so that they cannot disturb the order check.
        if (p == plugin.getBypassParameter() || name == "Program")
            extra.add (name);
        else
            names.add (name);
    }
    // The comparison covers order as well as names, so a parameter that is moved, added or renamed
    // fails it.
    check (names == expected, "the fifteen parameters in order: " + names.joinIntoString (", "));
    check (plugin.getBypassParameter() != nullptr, "the host sees a bypass parameter; also listed: " + extra.joinIntoString (", "));

    const auto textOf = [&plugin] (const juce::String& name) {
        for (auto* p : plugin.getParameters())
            if (p->getName (64) == name)
                return p->getCurrentValueAsText();
        // An unknown name yields a text that matches no expected value, so it shows up as a failed
        // check.
        return juce::String ("<missing>");
    };
    for (auto [name, text] : { std::pair { "Mix", "30 %" }, { "Time", "1/4" }, { "High Cut", "20.0 kHz" }, { "Low Cut", "20 Hz" }, { "Pre-Delay", "0 ms" }, { "Routing", "Serial" } })
        check (textOf (name) == text, juce::String (name) + " shows \"" + textOf (name) + "\"");

    juce::StringArray programs;
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        programs.add (plugin.getProgramName (i));
    check (programs == juce::StringArray { "Default", "Space Echo", "Deep Analog", "Dub Techno", "Dirty Room", "Massive Space", "Submerged Pad", "Infinite Drift" },
           "eight factory programs: " + programs.joinIntoString (", "));
    check (plugin.getLatencySamples() == 0, "latency 0 samples");
}

#if JUCE_WINDOWS
void checkVersionResource (const juce::File& dll)
{
    const auto path = dll.getFullPathName().toWideCharPointer();
    DWORD handle = 0;
    const auto size = GetFileVersionInfoSizeW (path, &handle);
    // The pointers that VerQueryValueW hands out below point into this buffer, so it has to
    // outlive them.
    std::vector<char> info (size);
    if (size == 0 || ! GetFileVersionInfoW (path, 0, size, info.data()))
    {
        check (false, "the module has a version resource");
        return;
    }

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    if (VerQueryValueW (info.data(), L"\\", (void**) &fixed, &len) && fixed != nullptr)
    {
        const auto v = juce::String (HIWORD (fixed->dwFileVersionMS)) + "." + juce::String (LOWORD (fixed->dwFileVersionMS)) + "."
                       + juce::String (HIWORD (fixed->dwFileVersionLS)) + "." + juce::String (LOWORD (fixed->dwFileVersionLS));
        const auto p = juce::String (HIWORD (fixed->dwProductVersionMS)) + "." + juce::String (LOWORD (fixed->dwProductVersionMS)) + "."
                       + juce::String (HIWORD (fixed->dwProductVersionLS)) + "." + juce::String (LOWORD (fixed->dwProductVersionLS));
        check (v == "2.3.0.0" && p == "2.3.0.0", "fixed file and product version " + v + " / " + p);
    }
    else
    {
        check (false, "the version resource has fixed version numbers");
    }

    struct Translation
    {
        WORD language, codePage;
    }* translation = nullptr;
    // The string table's name is built from the language and code page, so without this entry the
    // named fields below cannot be looked up. Only the first pair is used.
    if (! VerQueryValueW (info.data(), L"\\VarFileInfo\\Translation", (void**) &translation, &len) || len < sizeof (Translation))
    {
        check (false, "the version resource names its language");
        return;
    }

    const auto field = [&] (const char* key) {
        // Both numbers are written as four hex digits: language 0x0409 with code page 0x04b0 gives
        // the block 040904b0.
        const auto query = juce::String::formatted ("\\StringFileInfo\\%04x%04x\\", translation->language, translation->codePage) + key;
        wchar_t* value = nullptr;
        UINT chars = 0;
        if (VerQueryValueW (info.data(), query.toWideCharPointer(), (void**) &value, &chars) && value != nullptr)
            return juce::String (value);
        return juce::String ("<missing>");
    };
    for (auto [key, expected] : { std::pair { "CompanyName", "Quarrick" }, { "FileDescription", "Quarrick Space" }, { "ProductName", "Quarrick Space" }, { "FileVersion", "2.3.0" }, { "ProductVersion", "2.3.0" } })
        check (field (key) == expected, juce::String (key) + " \"" + field (key) + "\"");
}
#endif

// Returns an instance ready for processBlock, or null after recording the failure. The caller owns
// it and calls releaseResources when finished.
std::unique_ptr<juce::AudioPluginInstance> createInstance (juce::AudioPluginFormatManager& formats,
                                                           const juce::PluginDescription& description)
{
    juce::String error;
    auto instance = formats.createPluginInstance (description, sampleRateHz, blockSamples, error);
    if (instance == nullptr)
    {
        check (false, "the plug-in instantiates: " + error);
        return nullptr;
    }
    // The layout and rate are set before prepareToPlay, so the plug-in prepares for the stereo
    // blocks that render sends.
    instance->setPlayConfigDetails (2, 2, sampleRateHz, blockSamples);
    instance->prepareToPlay (sampleRateHz, blockSamples);
    return instance;
}

// Returns 2 for wrong usage, 1 if a check failed or the plug-in could not be loaded, and 0
// otherwise.
int run (const juce::StringArray& args)
{
    if (args.size() < 1 || args[0].startsWith ("-"))
    {
        std::cout << "usage: quarrick-vst3-check MODULE [--write FILE] [--compare FILE] [--expect-effect] [--editor]\n"
                     "MODULE: the .vst3 bundle on Linux; the DLL inside it (Contents/x86_64-win/*.vst3) on Windows\n";
        return 2;
    }
    // Gives an empty string when the flag is absent or is the last argument, and the step
    // belonging to it is then skipped.
    const auto valueAfter = [&args] (const char* flag) {
        const auto i = args.indexOf (flag);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : juce::String();
    };
    const juce::File module (juce::File::getCurrentWorkingDirectory().getChildFile (args[0]));

    juce::AudioPluginFormatManager formats;
    // The manager takes ownership of the format, so vst3 below is only borrowed.
    formats.addFormat (new juce::VST3PluginFormat());
    auto* vst3 = formats.getFormat (0);

    juce::OwnedArray<juce::PluginDescription> found;
    vst3->findAllTypesForFile (found, module.getFullPathName());
    // More than one class counts as a failure but does not end the run; the first one is still
    // examined.
    check (found.size() == 1, "one plug-in class in " + module.getFullPathName() + " (found " + juce::String (found.size()) + ")");
    if (found.isEmpty())
        return 1;

    checkIdentity (*found[0]);
#if JUCE_WINDOWS
    checkVersionResource (module);
#endif

    auto plugin = createInstance (formats, *found[0]);
    if (plugin == nullptr)
        return 1;
    checkParameters (*plugin);

    // "Space Echo" through the host's program list, then one parameter moved by hand. The program
    // change reaches the plug-in with the next block's parameter changes, where it would overwrite a
    // Mix sent in the same block: one silent block in between makes the order that of a user.
    plugin->setCurrentProgram (1);
    check (plugin->getCurrentProgram() == 1, "program 1 is current after choosing it");
    processSilence (*plugin, blockSamples);
    for (auto* p : plugin->getParameters())
        if (p->getName (64) == "Mix")
            p->setValueNotifyingHost (0.5f);
    // Together with the block above this makes 12800 samples since the program change, the count
    // the second instance repeats below.
    processSilence (*plugin, settleSamples);

    const auto input = makeInput();
    const auto output = render (*plugin, input);

    bool finite = true;
    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < totalSamples; ++i)
        {
            // Tracked apart from the peak because comparisons with NaN are false, so the peak
            // alone could pass over one.
            finite = finite && std::isfinite (output.getSample (ch, i));
            peak = juce::jmax (peak, std::abs (output.getSample (ch, i)));
        }
    check (finite && peak < 1.0f, "output finite and below full scale (peak " + juce::String (toDb (peak), 1) + " dBFS)");

    const auto tailDb = toDb (rms (output, inputEndSample, totalSamples));
    std::cout << "tail after the input ends: " << juce::String (tailDb, 1) << " dBFS RMS" << std::endl;
    if (args.contains ("--expect-effect"))
        check (tailDb > -70.0, "the render carries the effect's tail");

    // The host state restores the same sound in a second instance.
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    if (auto second = createInstance (formats, *found[0]))
    {
        // The state was saved with the program and the moved Mix in place, so the second instance
        // gets both from it alone, without either being set again.
        second->setStateInformation (state.getData(), (int) state.getSize());
        processSilence (*second, blockSamples + settleSamples); // as long as the first, so modulation phases agree
        const auto again = render (*second, input);
        float diff = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < totalSamples; ++i)
                diff = juce::jmax (diff, std::abs (again.getSample (ch, i) - output.getSample (ch, i)));
        check (diff < 1.0e-6f, "a second instance given the saved state renders the same (max diff " + juce::String (diff) + ")");
        second->releaseResources();
    }

    if (const auto path = valueAfter ("--write"); path.isNotEmpty())
        check (writeRaw (output, juce::File::getCurrentWorkingDirectory().getChildFile (path)), "wrote " + path);

    if (const auto path = valueAfter ("--compare"); path.isNotEmpty())
    {
        const auto reference = readRaw (juce::File::getCurrentWorkingDirectory().getChildFile (path));
        if (reference.getNumSamples() != totalSamples)
        {
            check (false, "reference render " + path + " readable");
        }
        else
        {
            // Works on a copy, as the subtraction below happens in place.
            auto difference = output;
            float maxDiff = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
            {
                difference.addFrom (ch, 0, reference, ch, 0, totalSamples, -1.0f);
                maxDiff = juce::jmax (maxDiff, difference.getMagnitude (ch, 0, totalSamples));
            }
            // Subtracting levels gives the error relative to the reference: an error at -140 dB
            // against a render at -30 dB is -110 dB, which passes. The peak limit beside it
            // catches a short deviation that an average over four seconds would dilute.
            const auto relativeDb = toDb (rms (difference, 0, totalSamples)) - toDb (rms (reference, 0, totalSamples));
            check (maxDiff < 1.0e-5f && relativeDb < -100.0,
                   "matches the reference render (max diff " + juce::String (maxDiff) + ", error " + juce::String (relativeDb, 1) + " dB)");
        }
    }

    if (args.contains ("--editor"))
    {
        // The caller owns the editor, and this scope destroys it before the plug-in goes; an
        // editor must not outlive its processor.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        check (editor != nullptr, "the editor opens");
        if (editor != nullptr)
        {
            // The LV2 editor host clicks at fixed coordinates of this same 880 x 580 layout.
            check (editor->getWidth() == 880 && editor->getHeight() == 580,
                   "editor size " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight()));
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
            // Painting and timers run from the message loop, so without this the editor would be
            // opened but hardly exercised.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
            editor->setVisible (false);
        }
    }

    plugin->releaseResources();
    // Destroyed before the summary, so a crash during teardown cannot follow a line saying that
    // everything passed.
    plugin.reset();
    std::cout << (failures == 0 ? "all checks passed" : juce::String (failures) + " checks failed") << std::endl;
    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char* argv[])
{
    // Declared here so that it outlives run: the plug-ins and the editor are created and destroyed
    // while the message manager exists.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return run (args);
}
