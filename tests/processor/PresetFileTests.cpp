/*
 * Checks how the processor writes presets to XML files and reads them back, using real files in a
 * temporary directory. The fixture points HOME at a fresh folder before a test body runs and puts
 * it back afterwards, so folder lookups and test files stay inside one tree that is deleted at the
 * end. Tests move parameters away from their defaults, save or load, then compare parameter values
 * or the saved state; refused loads are judged against a Snapshot taken beforehand. HOME, the file
 * size limit and the SIGXFSZ handler belong to the whole process, so these tests must not run
 * beside threads that depend on them.
 */
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>

#include "ProcessorTestHelpers.h"
#include "processor/ParameterIds.h"

using namespace quarrick::test;
namespace ids = quarrick::ids;

namespace
{
/** A private HOME for each test, so nothing touches the real documents folder. */
struct PresetFiles : ::testing::Test
{
    PresetFiles()
    {
        // The old value is copied into a string because the pointer from getenv may become invalid
        // once setenv changes the variable.
        if (const char* current = std::getenv ("HOME"))
            previousHome = current;
        // The random Uuid keeps test processes that run at the same time out of each other's
        // folders.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quarrick-presets-" + juce::Uuid().toString());
        root.createDirectory();
        home = root.getChildFile ("home");
        home.createDirectory();
        // The final 1 makes setenv replace an existing HOME; with 0 the real one would stay in
        // force.
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~PresetFiles() override
    {
        // An empty previousHome stands for a HOME that was unset, so the variable is removed again
        // instead of being left pointing into the deleted tree.
        if (previousHome.isNotEmpty())
            setenv ("HOME", previousHome.toRawUTF8(), 1);
        else
            unsetenv ("HOME");
        root.deleteRecursively();
    }

    // Gives a path directly under root without creating anything; names stay clear of "home",
    // which the constructor has already made there.
    juce::File file (const char* name) const { return root.getChildFile (name); }

    juce::File root, home;
    juce::String previousHome;
};

/** Every value of the processor as the host would store it, and its program name. */
struct Snapshot
{
    // Goes through getStateInformation, so the comparison covers the serialised bytes as well as
    // the name and index reported to the host.
    explicit Snapshot (QuarrickSpaceAudioProcessor& p) : state (saveState (p)), name (p.getCurrentProgramName()), program (p.getCurrentProgram()) {}
    bool operator== (const Snapshot& o) const { return state == o.state && name == o.name && program == o.program; }

    juce::MemoryBlock state;
    juce::String name;
    int program;
};

// Writes all fifteen parameters in plain units, so a later load or reset shows up as a changed
// value. It leaves the program name alone, which lets tests combine a factory name with edited
// values.
void setAllAwayFromDefaults (QuarrickSpaceAudioProcessor& p)
{
    setPlain (p, ids::wet, 0.61f);
    setPlain (p, ids::drive, 0.27f);
    setPlain (p, ids::width, 0.44f);
    setPlain (p, ids::delaySync, 6.0f);
    setPlain (p, ids::delayFeedback, 0.73f);
    setPlain (p, ids::delayMix, 0.38f);
    setPlain (p, ids::lowcut, 143.7f);
    setPlain (p, ids::highcut, 7321.0f);
    setPlain (p, ids::size, 0.83f);
    setPlain (p, ids::damp, 0.12f);
    setPlain (p, ids::routing, 1.0f);
    setPlain (p, ids::pingPong, 1.0f);
    setPlain (p, ids::preDelay, 42.5f);
    setPlain (p, ids::ducking, 0.66f);
    setPlain (p, ids::killDry, 1.0f);
}
} // namespace

TEST_F (PresetFiles, FolderIsCreatedInTheDocumentsFolder)
{
    const auto expected = home.getChildFile ("Documents").getChildFile ("QuarrickSpace Presets");
    // Must hold before the call below; otherwise the test could not tell that getPresetFolder
    // itself creates the folder.
    ASSERT_FALSE (expected.exists());
    const auto folder = QuarrickSpaceAudioProcessor::getPresetFolder();
    EXPECT_EQ (folder, expected);
    EXPECT_TRUE (folder.isDirectory());
    // A second call finds the folder already there and has to return the same path.
    EXPECT_EQ (QuarrickSpaceAudioProcessor::getPresetFolder(), folder);

    // The desktop's own documents folder wins when it is configured.
    const auto documents = home.getChildFile ("Dokumente");
    // Created before the lookup because JUCE accepts the configured XDG folder only if it is an
    // existing directory, and otherwise falls back to Documents.
    documents.createDirectory();
    home.getChildFile (".config").createDirectory();
    home.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ (QuarrickSpaceAudioProcessor::getPresetFolder(), documents.getChildFile ("QuarrickSpace Presets"));
    EXPECT_TRUE (documents.getChildFile ("QuarrickSpace Presets").isDirectory());
}

TEST_F (PresetFiles, SaveThenLoadIntoAFreshInstanceReproducesEverything)
{
    QuarrickSpaceAudioProcessor source;
    // The program comes first because it sets the name and also overwrites the parameters. In the
    // reverse order the edited values would be lost before the save.
    source.applyFactoryProgram (1); // Space Echo
    setAllAwayFromDefaults (source);
    const auto preset = file ("mine.xml");
    ASSERT_TRUE (source.savePresetToFile (preset));

    QuarrickSpaceAudioProcessor target;
    ASSERT_TRUE (target.loadPresetFromFile (preset));
    // Exact equality is intended: the text form of a value must lead back to the same float, for
    // example 143.7 for the low cut.
    for (const auto* id : ids::all)
        EXPECT_EQ (plainValue (target, id), plainValue (source, id)) << id;
    EXPECT_EQ (target.getCurrentProgramName(), "Space Echo");
    // The index comes from the restored name: "Space Echo" is program 1, although the values no
    // longer match that program.
    EXPECT_EQ (target.getCurrentProgram(), 1);
    EXPECT_EQ (saveState (target), saveState (source));

    // A fresh instance saves "Default" and its defaults.
    QuarrickSpaceAudioProcessor fresh, other;
    // Without this the target would already hold the defaults, and the comparison would pass even
    // if the load did nothing.
    setAllAwayFromDefaults (other);
    ASSERT_TRUE (fresh.savePresetToFile (file ("fresh.xml")));
    ASSERT_TRUE (other.loadPresetFromFile (file ("fresh.xml")));
    EXPECT_EQ (saveState (other), saveState (fresh));
    EXPECT_EQ (other.getCurrentProgramName(), "Default");
}

TEST_F (PresetFiles, FileIsReadableXmlInTheStateFormat)
{
    QuarrickSpaceAudioProcessor p;
    const auto preset = file ("look.xml");
    ASSERT_TRUE (p.savePresetToFile (preset));

    const auto text = preset.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMS")) << text;
    EXPECT_TRUE (text.contains ("\r\n  <PARAM id="));
    // A zero byte would mean that a string terminator or the binary host format had leaked into a
    // file meant to be plain text.
    EXPECT_FALSE (text.containsChar (0));

    const auto xml = juce::parseXML (preset);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    EXPECT_EQ (xml->getStringAttribute ("programName"), "Default");
    // One PARAM child per parameter; a new parameter has to raise this count.
    EXPECT_EQ (xml->getNumChildElements(), 15);
    for (const auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_TRUE (child->hasAttribute ("id"));
        EXPECT_TRUE (child->hasAttribute ("value"));
    }
}

TEST_F (PresetFiles, AcceptedVariants)
{
    // Lower-case root, an older preset without the five later parameters, unknown entries kept.
    const auto preset = file ("old.xml");
    // Names two known parameters and one unknown one. The highcut of 50000 lies beyond the range,
    // so it must come back as 20000.
    preset.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<params programName=\"Dub Techno\" author=\"someone\">\n"
                            "  <PARAM id=\"wet\" value=\"0.9\"/>\n"
                            "  <PARAM id=\"highcut\" value=\"50000\"/>\n"
                            "  <PARAM id=\"futureThing\" value=\"3\"/>\n"
                            "</params>\n");
    QuarrickSpaceAudioProcessor p;
    // Makes the two rules for unnamed parameters visible: routing, at 1 before the load, falls
    // back to 0, while size stays at 0.83.
    setAllAwayFromDefaults (p);
    ASSERT_TRUE (p.loadPresetFromFile (preset));
    EXPECT_FLOAT_EQ (plainValue (p, ids::wet), 0.9f);
    EXPECT_EQ (plainValue (p, ids::highcut), 20000.0f);
    EXPECT_EQ (plainValue (p, ids::routing), 0.0f);
    EXPECT_EQ (plainValue (p, ids::pingPong), 0.0f);
    EXPECT_EQ (plainValue (p, ids::preDelay), 0.0f);
    EXPECT_EQ (plainValue (p, ids::ducking), 0.0f);
    EXPECT_EQ (plainValue (p, ids::killDry), 0.0f);
    EXPECT_FLOAT_EQ (plainValue (p, ids::size), 0.83f); // not named: kept
    EXPECT_EQ (p.getCurrentProgram(), 3);

    const auto again = file ("again.xml");
    // Saving after the load shows that the unknown PARAM and the extra root attribute travel with
    // the state instead of being dropped.
    ASSERT_TRUE (p.savePresetToFile (again));
    const auto text = again.loadFileAsString();
    EXPECT_TRUE (text.contains ("futureThing"));
    EXPECT_TRUE (text.contains ("author=\"someone\""));

    // A link to a preset is followed.
    ASSERT_TRUE (again.createSymbolicLink (file ("link.xml"), true));
    EXPECT_TRUE (p.loadPresetFromFile (file ("link.xml")));

    // A preset with a name that is no factory program selects program 0.
    file ("own.xml").replaceWithText ("<PARAMS programName=\"My Hall\"><PARAM id=\"size\" value=\"0.4\"/></PARAMS>");
    // The name is kept as written even though it matches no factory program; 0 is merely the index
    // reported for it.
    ASSERT_TRUE (p.loadPresetFromFile (file ("own.xml")));
    EXPECT_EQ (p.getCurrentProgramName(), "My Hall");
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

TEST_F (PresetFiles, BadInputReturnsFalseAndChangesNothing)
{
    QuarrickSpaceAudioProcessor p;
    p.applyFactoryProgram (5);
    // Edits one value after the program, so reapplying program 5 by mistake would also differ from
    // the snapshot.
    setPlain (p, ids::size, 0.31f);

    juce::MemoryBlock hostBlock;
    {
        // The block comes from an instance with different values, so wrongly adopting any of it
        // would change the snapshot. It is a valid host state, yet must be refused as a preset
        // because a preset file is bare XML text.
        QuarrickSpaceAudioProcessor other;
        setAllAwayFromDefaults (other);
        other.getStateInformation (hostBlock);
    }
    file ("empty.xml").create();
    file ("text.xml").replaceWithText ("just some words, no markup");
    file ("other-root.xml").replaceWithText ("<?xml version=\"1.0\"?>\n<PRESET programName=\"x\"><PARAM id=\"wet\" value=\"1\"/></PRESET>");
    file ("broken.xml").replaceWithText ("<PARAMS programName=\"x\"><PARAM id=\"wet\" value=\"1\"/>");
    file ("host-state.xml").replaceWithData (hostBlock.getData(), hostBlock.getSize());
    // The length is given explicitly because the first byte is zero, and a C string would end
    // there.
    file ("binary.xml").replaceWithData ("\x00\x01\x02\xff\xfe<", 6);
    file ("folder.xml").createDirectory();
    // Larger than any preset: a megabyte of whitespace before a valid tree.
    file ("huge.xml").replaceWithText (juce::String::repeatedString (" ", 1 << 20) + "<PARAMS><PARAM id=\"wet\" value=\"1\"/></PARAMS>");

    // "missing.xml" is deliberately not created, and "folder.xml" is a directory, so both opening
    // and reading failures are covered.
    const char* names[] = { "empty.xml", "text.xml", "other-root.xml", "broken.xml", "host-state.xml", "binary.xml", "folder.xml", "missing.xml", "huge.xml" };
    // Taken once before the loop: a change made by one bad file would still show when later ones
    // are checked.
    const Snapshot before (p);
    for (const auto* name : names)
    {
        EXPECT_FALSE (p.loadPresetFromFile (file (name))) << name;
        EXPECT_TRUE (Snapshot (p) == before) << name;
    }
    EXPECT_FALSE (p.loadPresetFromFile (juce::File()));
    // The device yields zeros without end, so a loader that read until end of file would not
    // return.
    EXPECT_FALSE (p.loadPresetFromFile (juce::File ("/dev/zero"))); // endless: must not hang
    const auto pipe = file ("pipe.xml");
    // Opening a FIFO for reading normally blocks until a writer opens it, and none exists here.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (p.loadPresetFromFile (pipe)); // no writer: must not wait for one
    const auto link = file ("link.xml");
    ASSERT_TRUE (file ("text.xml").createSymbolicLink (link, true));
    // Links are followed, as AcceptedVariants shows, so this refusal comes from the target's
    // content and not from its being a link.
    EXPECT_FALSE (p.loadPresetFromFile (link));
    EXPECT_TRUE (Snapshot (p) == before);
    EXPECT_EQ (p.getCurrentProgramName(), "Massive Space");
}

TEST_F (PresetFiles, ADoctypeCannotPullOtherFilesIntoTheState)
{
    // Placed beside the preset, because a relative SYSTEM name can be resolved against the folder
    // of the document.
    file ("secret.dtd").replaceWithText ("<!ENTITY secret \"TOPSECRET\">");
    file ("sneaky.xml").replaceWithText ("<?xml version=\"1.0\"?>\n<!DOCTYPE PARAMS SYSTEM \"secret.dtd\">\n"
                                         "<PARAMS programName=\"&secret;\"><PARAM id=\"wet\" value=\"0.5\"/></PARAMS>");
    QuarrickSpaceAudioProcessor p;
    // The result is left unchecked on purpose of the assertions below: they look at what reached
    // the state, whether or not the load was accepted.
    p.loadPresetFromFile (file ("sneaky.xml"));
    EXPECT_FALSE (p.getCurrentProgramName().contains ("TOPSECRET"));
    EXPECT_FALSE (juce::String::createStringFromData (saveState (p).getData(), (int) saveState (p).getSize()).contains ("TOPSECRET"));
}

TEST_F (PresetFiles, FailedSavesReturnFalseAndKeepTheExistingFile)
{
    QuarrickSpaceAudioProcessor p;
    setAllAwayFromDefaults (p);

    EXPECT_FALSE (p.savePresetToFile (juce::File()));

    // A "folder" that is a regular file cannot hold a preset, not even for root.
    const auto notAFolder = file ("plain-file");
    notAFolder.replaceWithText ("x");
    // The parent is a regular file, so the path cannot be created whatever the user's permissions.
    EXPECT_FALSE (p.savePresetToFile (notAFolder.getChildFile ("preset.xml")));
    EXPECT_FALSE (p.savePresetToFile (juce::File ("/proc/quarrick-preset.xml")));
    EXPECT_EQ (notAFolder.loadFileAsString(), "x");

    // A write that fails part-way (here: a file size limit, which binds root too) leaves the old preset whole.
    const auto existing = file ("existing.xml");
    // A default instance writes the old file while p holds other values, so even a complete
    // overwrite would be noticed in the text.
    QuarrickSpaceAudioProcessor original;
    ASSERT_TRUE (original.savePresetToFile (existing));
    const auto originalText = existing.loadFileAsString();

    rlimit previous {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
    // The default action of SIGXFSZ ends the process. When it is ignored, a write past the limit
    // fails with an error that the save can report.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit tiny = previous;
    // Lowers just the soft limit, which can be raised again without privileges. 200 bytes is too
    // little for a preset with fifteen PARAM entries.
    tiny.rlim_cur = 200;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &tiny), 0);
    const bool saved = p.savePresetToFile (existing);
    // Restored before any expectation runs, since the limit would also hit files the test runner
    // writes. The handler goes back second, so no signal can end the process while the small limit
    // holds.
    setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (saved);
    EXPECT_EQ (existing.loadFileAsString(), originalText);
    // No temporary file is left beside it.
    EXPECT_EQ (root.findChildFiles (juce::File::findFiles, false).size(), 2);

    // A folder in the way of the target stays a folder.
    const auto folder = file ("taken.xml");
    folder.createDirectory();
    // A save that replaced its target by deleting it first could remove the folder here.
    EXPECT_FALSE (p.savePresetToFile (folder));
    EXPECT_TRUE (folder.isDirectory());
}
