/*
 * Runs the render command on files in a temporary folder and checks its exit status, its two text
 * outputs and what it leaves on disk. Most tests call runRenderCommand inside the test process
 * with string streams in place of stdout and stderr, then reopen the written WAV with JUCE's
 * readers and measure it. One test fills RenderOptions by hand to look at the configured
 * processor, and one starts the built executable to see the real exit codes. Exact sample and byte
 * comparisons between runs rest on renders being deterministic, which a test of its own checks.
 */
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>
#include "../processor/OffPitchMeasure.h"
#include "processor/PluginProcessor.h"
#include "render/RenderCommand.h"

using namespace quarrick::render;

namespace
{
constexpr double fileRate = 44100.0;

/** A fresh folder per test, removed afterwards. The name carries the process id: ctest runs
    tests in parallel processes, which would otherwise race for the same "nonexistent" name. */
class RenderCommand : public testing::Test
{
protected:
    // This only picks a free name; the folder does not exist until SetUp() creates it.
    juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("quarrick-render-test-" + juce::String ((int) getpid()), "", false);

    // A fatal failure here keeps the test body from running, so no test works in a folder that
    // could not be made.
    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }

    struct Run
    {
        int status;
        std::string out, err;
    };

    // The arguments are those after the tool's name. stdout and stderr are kept apart, so a test
    // can require that a failure prints nothing to stdout.
    static Run run (const juce::StringArray& args)
    {
        std::ostringstream out, err;
        const auto status = runRenderCommand (args, out, err);
        return { status, out.str(), err.str() };
    }

    juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }

    // Lists what a run left behind. The first pass takes visible files and folders, the second
    // adds files whose names start with a dot, so a hidden temporary file is noticed as well.
    juce::StringArray filesInDir() const
    {
        juce::StringArray names;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*"))
            names.add (f.getFileName());
        for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, ".*"))
            names.add (f.getFileName());
        // The order of a directory listing is not defined; sorting makes two lists comparable with
        // ==.
        names.sort (false);
        return names;
    }

    /** A decaying 440 Hz tone, in any format JUCE can write, through JUCE's own writers. */
    juce::File writeTone (const char* name, int channels, int bits, double seconds = 0.5, double rate = fileRate) const
    {
        auto file = dir.getChildFile (name);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        auto* format = formats.findFormatForFileExtension (file.getFileExtension());
        if (format == nullptr)
            return {};

        // The length is cut to whole frames: 0.3 s at 44100 Hz gives 13230. Zero seconds gives a
        // buffer without frames and thus a valid but empty file.
        juce::AudioBuffer<float> tone (channels, (int) (seconds * rate));
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample (ch, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float) i / (float) rate) * std::exp (-3.0f * (float) i / (float) rate));

        auto stream = file.createOutputStream();
        // The writer takes over the stream only if it is created. Until then the unique_ptr keeps
        // it, so the early return below closes the stream; after success it must be released, or
        // it would be deleted twice.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
        if (writer == nullptr)
            return {};
        (void) stream.release(); // the writer owns it now
        // The writer is destroyed when this function returns, which completes the header and
        // closes the file before the caller opens it.
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        return file;
    }

    // Gives null when the file is missing or no registered format recognises it, so callers test
    // the result first.
    static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    }

    // Loads the whole file as float samples, whatever its bit depth, so integer and float files
    // can be measured in the same way.
    static juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> b ((int) reader.numChannels, (int) reader.lengthInSamples);
        reader.read (&b, 0, b.getNumSamples(), 0, true, true);
        return b;
    }
};
} // namespace

TEST_F (RenderCommand, RendersTheDemoThroughAProgramToA24BitStereoWav)
{
    const auto r = run ({ "-o", path ("demo.wav"), "--program", "Space Echo", "--rate", "44100" });
    ASSERT_EQ (r.status, exitOk) << r.err;

    // On a busy machine the render takes long enough to show progress; nothing else goes to stderr.
    juce::StringArray errLines;
    // Progress depends on how long the render takes, so stderr may be empty. Lines that are there
    // must have one of the two progress forms.
    errLines.addLines (r.err);
    errLines.removeEmptyStrings();
    for (const auto& line : errLines)
        EXPECT_TRUE (line.startsWith ("quarrick-render: tail ") || line.matchesWildcard ("quarrick-render: *% (* of * s)", false))
            << line;

    // One summary line: length, both peaks and the speed.
    EXPECT_EQ (std::count (r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    // The demo's input peak of -6.0 dBFS corresponds to an amplitude of about 0.5, as 20 log10
    // (0.5) is -6.02.
    for (auto* part : { "the demo signal", "\"Space Echo\"", "demo.wav", "44100 Hz", "24-bit", "input peak -6.0 dBFS",
                        "output peak", "x real time" })
        EXPECT_NE (r.out.find (part), std::string::npos) << part << " missing from: " << r.out;

    const auto reader = open (dir.getChildFile ("demo.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_FALSE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    // At 44100 Hz the bounds are 264600 and 1764000 frames. The tail's exact length is left open
    // because it depends on when the engine goes quiet.
    EXPECT_GE (reader->lengthInSamples, 6 * 44100) << "the whole demo and its tail";
    EXPECT_LE (reader->lengthInSamples, 40 * 44100) << "the automatic tail stops once the engine sleeps";

    const auto audio = readAll (*reader);
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.1f);
    EXPECT_LT (audio.getMagnitude (0, audio.getNumSamples()), 1.0f);

    EXPECT_EQ (filesInDir(), juce::StringArray ("demo.wav")) << "no temporary file is left behind";
}

TEST_F (RenderCommand, TheSameCommandWritesTheSameFile)
{
    for (auto* name : { "a.wav", "b.wav" })
        ASSERT_EQ (run ({ "-o", path (name), "--program", "Infinite Drift", "--rate", "22050", "--block", "100" }).status, exitOk);

    juce::MemoryBlock a, b;
    ASSERT_TRUE (dir.getChildFile ("a.wav").loadFileAsData (a));
    ASSERT_TRUE (dir.getChildFile ("b.wav").loadFileAsData (b));
    // A stereo 24-bit frame takes 6 bytes, so this asks for more than 6 s of audio (793800 bytes).
    // Without it two files with hardly any sound in them could pass as equal.
    EXPECT_GT (a.getSize(), 6u * 22050u * 6u);
    EXPECT_TRUE (a == b) << "renders are deterministic, tail length included";
}

TEST_F (RenderCommand, ReadsEveryBasicFormatMonoOrStereo)
{
    struct Case
    {
        const char* name;
        int channels, bits;
    };
    const Case cases[] = { { "mono16.wav", 1, 16 }, { "stereo24.aiff", 2, 24 }, { "stereo16.flac", 2, 16 }, { "mono24.flac", 1, 24 }, { "stereo.ogg", 2, 16 }, { "float.wav", 2, 32 } };

    for (const auto& c : cases)
    {
        // Adds the file name to failures inside the loop. A failed ASSERT still ends the whole
        // test, so the formats after it are not tried.
        SCOPED_TRACE (c.name);
        const auto input = writeTone (c.name, c.channels, c.bits);
        ASSERT_TRUE (input.existsAsFile()) << "JUCE could not write this format: its codec is missing from the build";

        // The codec really decodes: what comes back is the tone that went in.
        const auto reader = open (input);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        const auto decoded = readAll (*reader);
        // The tone is 0.5 sin (...) exp (-3t). Its mean square over 0.5 s is 0.5 * 0.5 / 2 times
        // the mean of exp (-6t), which is (1 - exp (-3)) / 3. The root comes to about 0.199; the 5
        // % margin leaves room for lossy Ogg Vorbis.
        const float expectedRms = 0.5f / std::sqrt (2.0f) * std::sqrt ((1.0f - std::exp (-3.0f)) / 3.0f);
        EXPECT_NEAR (decoded.getRMSLevel (0, 0, decoded.getNumSamples()), expectedRms, expectedRms * 0.05f);

        // The suffix is added to the full input name, so mono16.wav renders to mono16.wav.out.wav
        // and not onto itself.
        const auto output = dir.getChildFile (juce::String (c.name) + ".out.wav");
        const auto r = run ({ input.getFullPathName(), "-o", output.getFullPathName(), "--tail", "0.25", "--float" });
        ASSERT_EQ (r.status, exitOk) << r.err;

        const auto rendered = open (output);
        ASSERT_NE (rendered, nullptr);
        EXPECT_EQ (rendered->numChannels, 2u) << "mono files come out in stereo";
        EXPECT_TRUE (rendered->usesFloatingPointData);
        EXPECT_EQ (rendered->bitsPerSample, 32u);
        EXPECT_EQ (rendered->sampleRate, fileRate);
        // The tail is rounded up to whole frames: 0.25 s is 11025, which makes 33075 after an
        // input of 22050. The length is taken from the reader, so it is the decoded file that
        // counts.
        EXPECT_EQ (rendered->lengthInSamples, reader->lengthInSamples + (juce::int64) std::ceil (0.25 * fileRate));

        const auto audio = readAll (*rendered);
        // Both channels need at least half the input's level, about 0.1, so a mono input that
        // reached just one side would fail.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_GT (audio.getRMSLevel (ch, 0, (int) reader->lengthInSamples), expectedRms * 0.5f) << "channel " << ch;
    }
}

TEST_F (RenderCommand, FixedTailAndTempoAndBlockSizeReachTheRender)
{
    const auto input = writeTone ("in.wav", 2, 24, 0.3);
    // 17 does not divide the 13230 frames of input: 778 blocks leave 4 frames over. The length
    // check below fails if that last short block is dropped or padded. What the tempo does to the
    // sound is left to HostTempoReachesTheSyncedDelay.
    const auto r = run ({ input.getFullPathName(), "-o", path ("out.wav"), "--tail", "0", "--block", "17", "--bpm", "140" });
    ASSERT_EQ (r.status, exitOk) << r.err;
    const auto reader = open (dir.getChildFile ("out.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) (0.3 * fileRate)) << "--tail 0 keeps the input's length";
    EXPECT_NE (r.out.find ("0.30 s (0.30 s + 0.00 s tail)"), std::string::npos) << r.out;
}

TEST_F (RenderCommand, HostTempoReachesTheSyncedDelay)
{
    const auto input = writeTone ("in.wav", 2, 24, 0.2);
    // Renders the same input with extra arguments and returns the samples, or an empty buffer if
    // the output cannot be opened. The fixed tail of 1 s gives the renders one length, so they can
    // be compared frame by frame.
    auto render = [&] (const char* name, const juce::StringArray& extra) {
        juce::StringArray args { input.getFullPathName(), "-o", path (name), "--program", "Space Echo", "--tail", "1" };
        args.addArray (extra);
        const auto r = run (args);
        EXPECT_EQ (r.status, exitOk) << r.err;
        const auto reader = open (dir.getChildFile (name));
        return reader != nullptr ? readAll (*reader) : juce::AudioBuffer<float>();
    };

    const auto byDefault = render ("default.wav", {});
    const auto at120 = render ("120.wav", { "--bpm", "120" });
    const auto at90 = render ("90.wav", { "--bpm", "90" });
    ASSERT_EQ (byDefault.getNumSamples(), at90.getNumSamples());

    // The largest difference over both channels. Zero is a fair demand at 120 BPM because equal
    // settings give equal samples. At 90 BPM synced times stretch by a third: a quarter note grows
    // from 0.5 s to about 0.67 s.
    float differenceAt120 = 0.0f, differenceAt90 = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < byDefault.getNumSamples(); ++i)
        {
            differenceAt120 = std::max (differenceAt120, std::abs (byDefault.getSample (ch, i) - at120.getSample (ch, i)));
            differenceAt90 = std::max (differenceAt90, std::abs (byDefault.getSample (ch, i) - at90.getSample (ch, i)));
        }
    EXPECT_EQ (differenceAt120, 0.0f) << "120 BPM is the default tempo";
    EXPECT_GT (differenceAt90, 0.01f) << "the echoes move with the tempo";
}

TEST_F (RenderCommand, AppliesProgramThenPresetThenSettings)
{
    const auto preset = dir.getChildFile ("mine.xml");
    {
        // The preset differs from its program in size, so the test can tell values read from the
        // file from those of the program it names. setValueNotifyingHost takes the 0 to 1 value.
        QuarrickSpaceAudioProcessor source;
        source.applyFactoryProgram (3); // "Dub Techno"
        source.parameters.getParameter ("size")->setValueNotifyingHost (0.25f);
        ASSERT_TRUE (source.savePresetToFile (preset));
    }

    // Filling the options directly skips the command line and leaves the processor open to
    // inspection. size is set three times: 0.92 by "Massive Space", then by the preset, then 0.6
    // by the setting. delayFeedback is not among the settings, so its 0.72 shows that the preset
    // was loaded.
    RenderOptions options;
    options.program = "Massive Space";
    options.presetPath = "mine.xml"; // relative to the working directory given
    options.settings.add ({ "size", "0.6" });
    options.settings.add ({ "routing", "Parallel" });

    QuarrickSpaceAudioProcessor p;
    const auto result = configureProcessor (p, options, dir);
    ASSERT_TRUE (result.ok()) << result.error;
    EXPECT_EQ (p.getCurrentProgramName(), "Dub Techno") << "the preset comes after the program";
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("delayFeedback")->load(), 0.72f);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("size")->load(), 0.6f) << "settings come last";
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("routing")->load(), 1.0f);

    // The same preset through the full command, this time by absolute path. The program name in
    // the summary can only come from the preset, as no --program is given.
    const auto r = run ({ "-o", path ("out.wav"), "--preset", preset.getFullPathName(), "--tail", "0" });
    ASSERT_EQ (r.status, exitOk) << r.err;
    EXPECT_NE (r.out.find ("through \"Dub Techno\""), std::string::npos) << r.out;
}

// --help is the reference a user reads (and the man page is made from it): every parameter with its
// range and unit or its choices, and its default as the plug-in shows it.
TEST_F (RenderCommand, HelpListsEveryParameterWithItsValuesAndTheVersionAnswers)
{
    const auto r = run ({ "--help" });
    ASSERT_EQ (r.status, exitOk) << r.err;
    // The column spacing is part of the match, and the added newline means that nothing may follow
    // on the line.
    for (auto* line : { "  wet            Mix        30 %      0 to 1 (0% to 100%)",
                        "  delaySync      Time       1/4       one of 1/64, 1/32, 1/16, 1/8, 1/4, 1/2, 1 Bar, 2 Bars, 4 Bars",
                        "  delayFeedback  Feedback   0 %       0 to 0.9 (0% to 90%)",
                        "  highcut        High Cut   20.0 kHz  1000 to 20000 Hz",
                        "  routing        Routing    Serial    one of Serial, Parallel",
                        "  pingPong       Ping-Pong  Off       off or on",
                        "  preDelay       Pre-Delay  0 ms      0 to 150 ms",
                        "  7 \"Infinite Drift\"" })
        EXPECT_NE (r.out.find (std::string (line) + "\n"), std::string::npos) << line << " missing from:\n"
                                                                              << r.out;
    QuarrickSpaceAudioProcessor p;
    // Checks the help against the processor's own list, so a new parameter missing from it fails.
    // The space after the ID keeps a longer ID from standing in for a shorter one that it starts
    // with.
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            EXPECT_NE (r.out.find ("\n  " + ranged->getParameterID().toStdString() + " "), std::string::npos) << ranged->getParameterID();

    const auto v = run ({ "--version" });
    EXPECT_EQ (v.status, exitOk);
    EXPECT_EQ (v.out, "quarrick-render (Quarrick Space) " JucePlugin_VersionString "\n");
}

// --save-preset writes what the editor's SAVE writes for the same settings, byte for byte, and the
// file loads back through --preset.
TEST_F (RenderCommand, SavesThePresetTheEditorWould)
{
    // Without -o there is no audio: the preset must be the one file in the folder afterwards.
    const auto r = run ({ "--program", "Space Echo", "--set", "wet=60%", "--set", "routing=Parallel",
                          "--save-preset", path ("mine") });
    ASSERT_EQ (r.status, exitOk) << r.err;
    EXPECT_NE (r.out.find ("wrote the preset"), std::string::npos) << r.out;
    EXPECT_EQ (filesInDir(), juce::StringArray ("mine.xml")) << "the extension is added, as SAVE adds it";

    // The settings are repeated in the command's order, program first, since a program loaded
    // later would replace them. wet runs from 0 to 1, so 0.6 is the same as 60%; 1.0 on routing
    // selects its last choice, Parallel.
    QuarrickSpaceAudioProcessor editorSide;
    editorSide.applyFactoryProgram (1);
    editorSide.parameters.getParameter ("wet")->setValueNotifyingHost (0.6f);
    editorSide.parameters.getParameter ("routing")->setValueNotifyingHost (1.0f);
    // Written after the listing above, which would otherwise find two files.
    const auto reference = dir.getChildFile ("reference.xml");
    ASSERT_TRUE (editorSide.savePresetToFile (reference));
    juce::MemoryBlock a, b;
    ASSERT_TRUE (dir.getChildFile ("mine.xml").loadFileAsData (a));
    ASSERT_TRUE (reference.loadFileAsData (b));
    EXPECT_EQ (a, b) << dir.getChildFile ("mine.xml").loadFileAsString();

    const auto render = run ({ "-o", path ("out.wav"), "--preset", path ("mine.xml"), "--tail", "0",
                               "--save-preset", path ("again.xml") });
    ASSERT_EQ (render.status, exitOk) << render.err;
    EXPECT_NE (render.out.find ("through \"Space Echo\""), std::string::npos) << render.out;
    // loadFileAsData appends to what the block already holds. Without the reset b would contain
    // both presets and could not equal a.
    b.reset();
    ASSERT_TRUE (dir.getChildFile ("again.xml").loadFileAsData (b));
    EXPECT_EQ (a, b) << "rendering with a preset and saving it again changes nothing";

    // The parent folder is not created for the user; a path that leads nowhere is a failure of the
    // run, not bad usage.
    const auto bad = run ({ "--save-preset", path ("nowhere/p.xml") });
    EXPECT_EQ (bad.status, exitFailed);
    EXPECT_NE (bad.err.find ("cannot write the preset"), std::string::npos) << bad.err;
}

// An empty input file: the automatic tail has nothing to ring on, so the output is empty and the
// summary says so; a fixed tail still renders what it asks for.
TEST_F (RenderCommand, AnEmptyInputRendersWhatTheSummarySays)
{
    const auto empty = writeTone ("empty.wav", 2, 16, 0.0);
    ASSERT_TRUE (empty.existsAsFile());

    const auto automatic = run ({ empty.getFullPathName(), "-o", path ("auto.wav") });
    ASSERT_EQ (automatic.status, exitOk) << automatic.err;
    EXPECT_NE (automatic.out.find ("the input is empty, so the output is too"), std::string::npos) << automatic.out;
    // An empty signal has a peak of 0, and its level in dB would be minus infinity. The summary
    // has to put that in words.
    EXPECT_EQ (automatic.out.find ("inf"), std::string::npos) << automatic.out;
    const auto autoFile = open (dir.getChildFile ("auto.wav"));
    ASSERT_NE (autoFile, nullptr);
    EXPECT_EQ (autoFile->lengthInSamples, 0);

    // The tail does not depend on the input's length: 0.5 s gives 22050 frames after an input of
    // none.
    const auto fixed = run ({ empty.getFullPathName(), "-o", path ("fixed.wav"), "--tail", "0.5" });
    ASSERT_EQ (fixed.status, exitOk) << fixed.err;
    EXPECT_NE (fixed.out.find ("0.50 s (0.00 s + 0.50 s tail)"), std::string::npos) << fixed.out;
    EXPECT_NE (fixed.out.find ("input peak none (empty)"), std::string::npos) << fixed.out;
    const auto fixedFile = open (dir.getChildFile ("fixed.wav"));
    ASSERT_NE (fixedFile, nullptr);
    EXPECT_EQ (fixedFile->lengthInSamples, (juce::int64) (0.5 * fileRate));
}

TEST_F (RenderCommand, AnswersEveryBadRequestWithOneMessageAndNoOutput)
{
    const auto tone = writeTone ("tone.wav", 2, 16, 0.1).getFullPathName();
    // Three channels are neither mono nor stereo, so the file is valid audio that the renderer
    // still has to refuse.
    const auto surround = writeTone ("surround.wav", 3, 16, 0.1).getFullPathName();
    dir.getChildFile ("notes.wav").replaceWithText ("not audio at all");
    dir.getChildFile ("broken.xml").replaceWithText ("<PARAMS><PARAM id=");
    // A folder with a .wav name passes the check of the extension and must be caught as a folder.
    dir.getChildFile ("folder.wav").createDirectory();
    const auto out = path ("out.wav");

    struct Case
    {
        juce::StringArray args;
        int status;
        const char* messagePart;
    };
    // exitBadUsage is for requests that are wrong in themselves, such as an unknown name, a value
    // out of range or an output equal to the input. exitFailed is for requests that fail on what
    // is on disk: a missing, unreadable or unsuitable file or folder.
    const Case cases[] = {
        { { "-o", out, "--program", "Cathedral" }, exitBadUsage, "unknown program \"Cathedral\"" },
        { { "-o", out, "--set", "colour=3" }, exitBadUsage, "unknown parameter \"colour\"" },
        { { "-o", out, "--set", "wet=50" }, exitBadUsage, "wet must be from 0 to 1" },
        { { "-o", out, "--bpm", "0" }, exitBadUsage, "--bpm" },
        { { "-o", path ("out.mp3") }, exitBadUsage, "must be a .wav file" },
        { { path ("missing.wav"), "-o", out }, exitFailed, "no such file" },
        { { path ("notes.wav"), "-o", out }, exitFailed, "not a WAV, AIFF, FLAC or Ogg Vorbis file" },
        { { surround, "-o", out }, exitFailed, "has 3 channels" },
        { { dir.getFullPathName(), "-o", out }, exitFailed, "it is a folder" },
        { { tone, "-o", path ("folder.wav") }, exitFailed, "it is a folder" },
        { { tone, "-o", path ("nowhere/out.wav") }, exitFailed, "does not exist" },
        { { "-o", out, "--preset", path ("missing.xml") }, exitFailed, "no such file" },
        { { "-o", out, "--preset", path ("broken.xml") }, exitFailed, "not a Quarrick Space preset file" },
        { { tone, "-o", tone }, exitBadUsage, "refusing to overwrite the input" },
    };

    // Taken once the prepared files are in place. Each run has to leave exactly this list, so a
    // row that leaves something behind also makes the later rows fail.
    const auto before = filesInDir();
    for (const auto& c : cases)
    {
        const auto r = run (c.args);
        const auto line = c.args.joinIntoString (" ");
        EXPECT_EQ (r.status, c.status) << line;
        EXPECT_NE (r.err.find (c.messagePart), std::string::npos) << line << " -> " << r.err;
        // Position 0 means the message starts with the tool's name and nothing is printed ahead of
        // it.
        EXPECT_EQ (r.err.find ("quarrick-render: "), 0u) << r.err;
        EXPECT_TRUE (r.out.empty()) << r.out;
        EXPECT_EQ (filesInDir(), before) << line << ": no output and no temporary file";
    }

    EXPECT_TRUE (open (juce::File (tone)) != nullptr) << "the input survived the attempt to overwrite it";
}

TEST_F (RenderCommand, AFailedRenderKeepsTheOldOutput)
{
    const auto out = dir.getChildFile ("out.wav");
    // Plain text is enough here: the file is just compared afterwards, so a run that opened it for
    // writing before finding the input missing would show.
    ASSERT_TRUE (out.replaceWithText ("an earlier render"));
    const auto r = run ({ path ("missing.flac"), "-o", out.getFullPathName() });
    EXPECT_EQ (r.status, exitFailed);
    EXPECT_EQ (out.loadFileAsString(), "an earlier render");
}

TEST_F (RenderCommand, RefusesAnOutputThatIsTheInputUnderAnotherName)
{
    const auto tone = writeTone ("tone.wav", 1, 16, 0.1);
    const auto link = dir.getChildFile ("link.wav");
    // The two paths differ as text but lead to one file, so comparing names would not catch it.
    // The command has to see where the link points before it writes.
    ASSERT_EQ (symlink (tone.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    juce::MemoryBlock original, after;
    ASSERT_TRUE (tone.loadFileAsData (original));

    const auto r = run ({ tone.getFullPathName(), "-o", link.getFullPathName() });
    EXPECT_EQ (r.status, exitBadUsage);
    EXPECT_NE (r.err.find ("refusing to overwrite the input"), std::string::npos) << r.err;
    ASSERT_TRUE (tone.loadFileAsData (after));
    EXPECT_EQ (after, original);
}

TEST_F (RenderCommand, UnwritableFolderIsAnError)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root can write to read-only folders";

    const auto locked = dir.getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory());
    ASSERT_TRUE (locked.setReadOnly (true));
    const auto r = run ({ "-o", locked.getChildFile ("out.wav").getFullPathName(), "--tail", "0" });
    // Made writable again before the checks, so TearDown() can delete the folder whatever they
    // find.
    locked.setReadOnly (false);
    EXPECT_EQ (r.status, exitFailed);
    EXPECT_NE (r.err.find ("cannot write"), std::string::npos) << r.err;
    EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 0);
}

TEST_F (RenderCommand, TheBuiltToolExitsWithItsStatus)
{
    const juce::File tool (QUARRICK_RENDER_EXE);
    ASSERT_TRUE (tool.existsAsFile());

    struct Case
    {
        juce::StringArray args;
        int status;
        const char* outputPart;
    };
    const Case cases[] = {
        { { "--help" }, exitOk, "Usage: quarrick-render" },
        { { "--version" }, exitOk, "quarrick-render (Quarrick Space) " JucePlugin_VersionString },
        { { "-o", path ("demo.wav"), "--program", "1", "--rate", "22050", "--tail", "1" }, exitOk, "real time" },
        { { "-o", path ("x.wav"), "--program", "Nope" }, exitBadUsage, "unknown program" },
        { { path ("missing.wav"), "-o", path ("y.wav") }, exitFailed, "no such file" },
    };

    for (const auto& c : cases)
    {
        juce::StringArray command (tool.getFullPathName());
        command.addArray (c.args);
        juce::ChildProcess process;
        // Both streams are collected into one text, so outputPart may come from stdout or stderr.
        ASSERT_TRUE (process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        // The output is read to its end before waiting. A child that fills the pipe while nobody
        // reads would block and never exit.
        const auto output = process.readAllProcessOutput();
        ASSERT_TRUE (process.waitForProcessToFinish (60000));
        EXPECT_EQ ((int) process.getExitCode(), c.status) << command.joinIntoString (" ") << "\n"
                                                          << output;
        EXPECT_TRUE (output.contains (c.outputPart)) << output;
    }

    const auto demo = open (dir.getChildFile ("demo.wav"));
    ASSERT_NE (demo, nullptr);
    // 154350 frames: 6 s of demo and the 1 s tail asked for, at 22050 Hz.
    EXPECT_EQ (demo->lengthInSamples, 7 * 22050);
    EXPECT_FALSE (dir.getChildFile ("x.wav").exists());
}

TEST_F (RenderCommand, AutomaticTailRendersOnUntilTheEchoesHaveDied)
{
    // "Infinite Drift" repeats every 4 s at 120 BPM and still rings at 40 s.
    const auto input = writeTone ("tone.wav", 2, 24);
    const auto r = run ({ input.getFullPathName(), "-o", path ("drift.wav"), "--program", "Infinite Drift" });
    ASSERT_EQ (r.status, exitOk) << r.err;
    // The summary must not say that the tail was cut: the render has to end because the sound
    // died, not because it ran into a limit.
    EXPECT_EQ (r.out.find ("cut at"), std::string::npos) << r.out;

    const auto reader = open (dir.getChildFile ("drift.wav"));
    ASSERT_NE (reader, nullptr);
    const auto audio = readAll (*reader);
    const auto seconds = (double) audio.getNumSamples() / fileRate;
    EXPECT_GT (seconds, 60.0);
    EXPECT_LT (seconds, 1200.0);
    // Looks at the second from 40 s to 41 s. A tail that stopped in a gap between two echoes would
    // be too short to have it.
    EXPECT_GT (audio.getMagnitude ((int) (40.0 * fileRate), (int) fileRate), 0.001f) << "still audible after 40 s";
    // The last 0.05 s, 2205 frames, must stay below 0.001, which is -60 dBFS.
    EXPECT_LT (audio.getMagnitude (audio.getNumSamples() - (int) (0.05 * fileRate), (int) (0.05 * fileRate)), 0.001f)
        << "ends once nothing is left to hear";
}

// --at changes a setting between two blocks, as a host's automation does: the output is the unchanged
// render's up to the first block that starts at or after the time, and differs from that block on.
TEST_F (RenderCommand, TimedChangesTakeEffectAtTheirBlock)
{
    const auto input = writeTone ("in.wav", 2, 24, 0.3);
    // Returns the samples together with the run, as some checks below read the summary. --float
    // avoids rounding to 24 bits, so even a tiny change shows, and --block 100 puts the block
    // starts at multiples of 100.
    auto render = [&] (const char* name, const juce::StringArray& extra) {
        juce::StringArray args { input.getFullPathName(), "-o", path (name), "--tail", "0.5", "--block", "100", "--float" };
        args.addArray (extra);
        const auto r = run (args);
        EXPECT_EQ (r.status, exitOk) << r.err;
        const auto reader = open (dir.getChildFile (name));
        return std::make_pair (reader != nullptr ? readAll (*reader) : juce::AudioBuffer<float>(), r);
    };
    // Gives the first frame at which either channel differs, or -1 if the common length is equal.
    // It compares exactly: before the change the renders must agree to the last bit.
    auto firstDifference = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b) {
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            for (int ch = 0; ch < 2; ++ch)
                if (a.getSample (ch, i) != b.getSample (ch, i))
                    return i;
        return -1;
    };

    const auto [plain, plainRun] = render ("plain.wav", {});
    // 0.1 s is frame 4410, inside the block that starts at 4400: the change waits for the one at 4500.
    const auto [killed, killedRun] = render ("killed.wav", { "--at", "0.1", "killDry=on", "--save-preset", path ("start.xml") });
    EXPECT_EQ (firstDifference (plain, killed), 4500);
    EXPECT_NE (killedRun.out.find ("with 1 change during it"), std::string::npos) << killedRun.out;
    // Frames 9000 to 11000 lie well after the change and still inside the 13230 frames of input,
    // so the plain render has its dry tone there. A quarter is about 12 dB lower.
    EXPECT_LT (killed.getMagnitude (0, 9000, 2000), 0.25f * plain.getMagnitude (0, 9000, 2000)) << "the dry signal is gone";

    // A program change goes through the same path; changes given out of order are applied in time order.
    const auto [program, programRun] = render ("program.wav", { "--at", "0.2", "program=Space Echo", "--at", "0.1", "wet=0" });
    EXPECT_EQ (firstDifference (plain, program), 4500) << "the changes are applied in time order";
    // 0.2 s is frame 8820, so the change waits for the block at 8900. The program is given by
    // index here and by name above.
    const auto [programOnly, programOnlyRun] = render ("program-only.wav", { "--at", "0.2", "program=1" });
    EXPECT_EQ (firstDifference (plain, programOnly), 8900);

    // The preset holds what the render started from, not where the change left it.
    QuarrickSpaceAudioProcessor saved;
    ASSERT_TRUE (saved.loadPresetFromFile (dir.getChildFile ("start.xml")));
    EXPECT_EQ (saved.parameters.getRawParameterValue ("killDry")->load(), 0.0f);

    // One that the automatic tail never reaches is reported, and the render is still written.
    const auto late = run ({ input.getFullPathName(), "-o", path ("late.wav"), "--at", "1000", "wet=0" });
    ASSERT_EQ (late.status, exitOk) << late.err;
    EXPECT_NE (late.err.find ("warning: --at 1000 wet=0 was not applied: the render ended at"), std::string::npos) << late.err;
    EXPECT_NE (late.out.find ("with 0 changes during it"), std::string::npos) << late.out;
}

// The renderer hears a change of Time as a host's automation makes it: with --at the delay moves
// during playback, and its output stays on the tone's pitch as the same render set to the new
// time from the start does (see tests/processor/OffPitchMeasure.h).
TEST_F (RenderCommand, ATimedChangeOfTimeStaysOnPitch)
{
    namespace pitch = quarrick::test::pitch;
    constexpr double rate = 48000.0, changeAt = 1.5;
    const auto input = dir.getChildFile ("tone.wav");
    {
        // 3.2 s of tone leave 1.7 s after the change in which to measure it. The scope around the
        // writer closes the file before the first render reads it.
        const auto tone = pitch::harmonicTone (rate, (int) (3.2 * rate));
        juce::WavAudioFormat wav;
        auto stream = input.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::ignoreUnused (stream.release()); // the writer owns it now
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }

    // With --tail 0 the outputs are as long as the input, so the measuring windows of the three
    // renders line up.
    auto render = [&] (const char* name, const juce::StringArray& extra) {
        juce::StringArray args { input.getFullPathName(), "-o", path (name), "--program", "Dub Techno", "--tail", "0", "--float" };
        args.addArray (extra);
        const auto r = run (args);
        EXPECT_EQ (r.status, exitOk) << r.err;
        const auto reader = open (dir.getChildFile (name));
        return reader != nullptr ? readAll (*reader) : juce::AudioBuffer<float>();
    };
    pitch::OffPitchMeter meter (rate, 440.0);
    const auto changed = meter.windowsDb (render ("changed.wav", { "--at", "1.5", "delaySync=1/16" }));
    // The reference is built from two renders whose delay time stays put: one at the new time from
    // the start, one at the program's own. What they measure off pitch is there without a move, so
    // only what exceeds it counts against the change.
    const auto reference = pitch::louder (meter.windowsDb (render ("reference.wav", { "--set", "delaySync=1/16" })),
                                          meter.windowsDb (render ("unchanged.wav", {})));
    // An empty measurement would leave nothing to judge, so it must not reach the verdict.
    ASSERT_FALSE (changed.empty());

    // 0.125 is the length in seconds of a 1/16 note at the default 120 BPM (0.5 s / 4), and 0.72
    // is the feedback of "Dub Techno", as AppliesProgramThenPresetThenSettings reads it.
    const auto v = pitch::judge (changed, reference, meter, { changeAt, changeAt, 0.125, 0.024, 0.72, pitch::reverbSeconds (0.78) });
    EXPECT_TRUE (v.ok()) << "change " << v.changeDb << " dBFS, worst " << std::max (v.worstExcessDb, v.worstEchoExcessDb) + pitch::allowedDb
                         << " dB over the reference at " << v.worstAt - changeAt << " s after it";
}
