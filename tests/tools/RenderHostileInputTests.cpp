// The built quarrick-render against broken and hostile files, byte by byte: each must end in one
// clear message and exit status 1, leave no output file behind and never crash or hang.
#include <gtest/gtest.h>
#include <unistd.h>
#include <juce_core/juce_core.h>

namespace
{
/** A RIFF/WAVE file of 16-bit PCM with every header field under the test's control. */
struct WavBytes
{
    int channels = 2;
    juce::uint32 rate = 44100;
    int frames = 4410;
    // Held as 64 bits so that -1 can mean "not set" while a size such as 0xfffffff0 stays
    // positive; in 32 bits it would turn into -16 and be ignored.
    juce::int64 declaredDataBytes = -1; // -1: the true size
    juce::int64 declaredRiffBytes = -1;
    const char* waveTag = "WAVE";
    size_t keepBytes = 0; // 0: the whole file

    // Lays out the canonical 44-byte header followed by the samples. The declared sizes go into
    // the header alone; the amount of sample data depends on frames and channels, so header and
    // contents can contradict each other.
    juce::MemoryBlock build() const
    {
        // Zero channels still count as one here, so that file carries 4410 * 2 = 8820 bytes of
        // samples and the channel field is its one defect.
        const auto blockAlign = (juce::uint16) (std::max (channels, 1) * 2);
        const auto dataBytes = (juce::uint32) (frames * blockAlign);
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes: 4 for the tag, 24 for the fmt chunk and
        // 8 for the data chunk's header make 36. The default file gives 36 + 17640 = 17676.
        out.writeInt ((int) (declaredRiffBytes >= 0 ? (juce::uint32) declaredRiffBytes : 36 + dataBytes));
        out.write (waveTag, 4);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1); // PCM
        out.writeShort ((short) channels);
        out.writeInt ((int) rate);
        out.writeInt ((int) (rate * blockAlign));
        out.writeShort ((short) blockAlign);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) (declaredDataBytes >= 0 ? (juce::uint32) declaredDataBytes : dataBytes));
        // A repeatable signal between -10000 and 9999: i = 0 gives -10000, i = 1 gives -9023. The
        // subtraction wraps in unsigned arithmetic, and the cast to short brings the negative
        // value back.
        for (juce::uint32 i = 0; i < dataBytes / 2; ++i)
            out.writeShort ((short) ((i * 977) % 20000 - 10000));

        juce::MemoryBlock bytes (out.getData(), out.getDataSize());
        // Cutting comes last, so the header still describes the full length. A limit at or beyond
        // the real size changes nothing.
        if (keepBytes > 0 && keepBytes < bytes.getSize())
            bytes.setSize (keepBytes);
        return bytes;
    }
};

// The defaults describe a process that could not be started: finished stays false, and the test
// stops on that before it looks at the status.
struct Result
{
    bool finished = false;
    int status = -1;
    juce::String output;
};

Result runRenderer (const juce::StringArray& args)
{
    // The path is one array element and each argument another, so spaces in a path need no
    // quoting.
    juce::StringArray command (QUARRICK_RENDER_EXE);
    command.addArray (args);
    juce::ChildProcess process;
    Result result;
    // Both streams are captured into one text, so the one-line check also catches stray output on
    // either of them.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    // The output is drained before the wait, because a child that fills its pipe blocks on writing
    // and cannot exit.
    result.output = process.readAllProcessOutput();
    result.finished = process.waitForProcessToFinish (60000);
    if (! result.finished)
        process.kill();
    result.status = (int) process.getExitCode();
    return result;
}
} // namespace

TEST (RenderHostileInput, EveryBrokenFileEndsInOneClearError)
{
    // The process id and the search for an unused name keep test runs that overlap out of each
    // other's folder.
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("quarrick-hostile-" + juce::String ((int) getpid()), "", false);
    ASSERT_TRUE (dir.createDirectory());

    struct Case
    {
        const char* what;
        juce::StringArray args;
        const char* says = "";
    };
    std::vector<Case> cases;

    // Writes the file and registers it as the INPUT argument of a new case. Names must differ: a
    // repeated one would overwrite the earlier file and upset the count of files at the end.
    auto addWav = [&] (const char* what, const char* name, const WavBytes& wav) {
        const auto file = dir.getChildFile (name);
        const auto bytes = wav.build();
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        cases.push_back ({ what, { file.getFullPathName() } });
    };

    WavBytes truncated;
    truncated.keepBytes = 44 + 1000; // the data chunk promises 17640 bytes
    addWav ("truncated WAV", "truncated.wav", truncated);

    WavBytes wrongHeader;
    wrongHeader.waveTag = "WAVX";
    addWav ("wrong header", "wrong-header.wav", wrongHeader);

    // Both sizes claim almost 4 GiB while 17640 bytes of samples follow.
    WavBytes huge;
    huge.declaredDataBytes = 0xfffffff0;
    huge.declaredRiffBytes = 0xfffffff8;
    addWav ("huge declared length", "huge.wav", huge);

    WavBytes noChannels;
    noChannels.channels = 0;
    addWav ("zero channels", "zero-channels.wav", noChannels);

    // This header is consistent, with 16 bytes per frame and 70560 bytes of data, so the channel
    // count is the only reason to refuse the file.
    WavBytes eight;
    eight.channels = 8;
    addWav ("eight channels", "eight-channels.wav", eight);

    WavBytes headerOnly;
    // 12 bytes of RIFF header plus the chunk's name and length make 20, so not one field of the
    // format itself is left.
    headerOnly.keepBytes = 20;
    addWav ("header cut inside the fmt chunk", "cut-header.wav", headerOnly);

    const auto presetFolder = dir.getChildFile ("folder.xml");
    ASSERT_TRUE (presetFolder.createDirectory());
    cases.push_back ({ "preset that is a folder", { "--preset", presetFolder.getFullPathName() }, "it is a folder" });

    const auto binaryPreset = dir.getChildFile ("binary.xml");
    juce::MemoryBlock noise (4096);
    // The fixed seed produces the same bytes on every run, so a failure can be repeated.
    juce::Random random (7);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);
    ASSERT_TRUE (binaryPreset.replaceWithData (noise.getData(), noise.getSize()));
    cases.push_back ({ "preset that is binary", { "--preset", binaryPreset.getFullPathName() } });

    // Damaged presets: each once crashed the renderer, froze it for minutes or was taken for a preset.
    auto addPreset = [&] (const char* what, const char* name, const std::string& text, const char* says) {
        const auto file = dir.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (text.data(), text.size()));
        cases.push_back ({ what, { "--preset", file.getFullPathName() }, says });
    };
    std::string deep = "<PARAMS>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    addPreset ("300 KB unclosed nesting", "deep.xml", deep, "not a Quarrick Space preset file");
    // The names a0 to a4999 all differ, which keeps the XML well formed; repeated names would be
    // an error of their own.
    std::string attributes = "<PARAMS";
    for (int i = 0; i < 5000; ++i)
        attributes += " a" + std::to_string (i) + "=\"1\"";
    addPreset ("5,000 attributes", "attributes.xml", attributes + "/>", "not a Quarrick Space preset file");
    addPreset ("100 MB attribute", "huge.xml", "<PARAMS junk=\"" + std::string (100u << 20, 'x') + "\"/>", "larger than a preset can be");
    // 0.9 MB of unknown entries, which are kept and saved again: each on a line of its own, indented.
    std::string unknownEntries = "<PARAMS>";
    // Each entry is 21 bytes, so the file has 945,017 and stays below 1 MiB (1,048,576). Three
    // more bytes per entry, for a line break and indentation, already take it past the limit.
    for (int i = 0; i < 45000; ++i)
        unknownEntries += "<PARAM id=\"unknown\"/>";
    addPreset ("0.9 MB that would outgrow the limit when saved", "grows.xml", unknownEntries + "</PARAMS>",
               "larger than a preset can be (1 MiB) when saved again");
    addPreset ("cut inside the root tag", "cut.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMS programName=\"Dub",
               "not a Quarrick Space preset file");

    // All cases share this output path, so it is deleted after each one; a leftover would
    // otherwise be blamed on the cases that follow.
    const auto out = dir.getChildFile ("out.wav");
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto args = c.args;
        args.addArray ({ "-o", out.getFullPathName(), "--tail", "0" });
        const auto r = runRenderer (args);

        ASSERT_TRUE (r.finished) << "no answer within a minute";
        EXPECT_EQ (r.status, 1) << r.output;
        // Without the trim, the line break that ends the message would count as a second, empty
        // line. No output at all gives zero lines and fails as well.
        const auto lines = juce::StringArray::fromLines (r.output.trimEnd());
        EXPECT_EQ (lines.size(), 1) << r.output;
        EXPECT_TRUE (r.output.startsWith ("quarrick-render: ")) << r.output;
        EXPECT_TRUE (r.output.contains (c.says)) << r.output;
        EXPECT_FALSE (out.exists()) << "an output file was left behind";
        out.deleteFile();
    }

    // Nothing but the inputs remains: no temporary files either.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), (int) cases.size());
    // Each case put exactly one entry directly into this folder, the preset that is a folder
    // included, which is why the count above can be compared with the number of cases.
    dir.deleteRecursively();
}
