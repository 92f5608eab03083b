/*
 * Tests saving, loading and stepping through presets by calling the editor's methods for a chosen
 * file directly, with no dialog opened. Each test gets a fresh processor and editor under a
 * temporary HOME, changes parameters or files, and then compares files, controls and the
 * processor's state with what is expected. Box ids are one above program numbers, because a
 * ComboBox reserves id 0 for no selection.
 */
#include "EditorTestSupport.h"
#include "processor/ParameterIds.h"

using namespace editortest;
namespace ids = quarrick::ids;

namespace
{
/** An editor over a processor, with a private HOME so the preset folder is a temporary one. */
struct PresetButtons : ::testing::Test
{
    PresetButtons()
    {
        editor = std::make_unique<QuarrickSpaceAudioProcessorEditor> (processor);
        box = childrenOfType<juce::ComboBox> (*editor).at (0);
    }

    juce::File presetFolder() const { return QuarrickSpaceAudioProcessor::getPresetFolder(); }

    // Writes a preset that holds only a size, replacing any file of that name. programName goes
    // into the XML unescaped, so it must be free of quotes, ampersands and angle brackets.
    juce::File writePreset (const char* name, const juce::String& programName, float size)
    {
        auto file = presetFolder().getChildFile (name);
        file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PARAMS programName=\"" + programName
                              + "\"><PARAM id=\"size\" value=\"" + juce::String (size) + "\"/></PARAMS>\n");
        return file;
    }

    // The order matters: HOME is switched before the processor and editor are built, and restored
    // after both are gone, since members are destroyed in reverse.
    ScopedPrivateHome home;
    QuarrickSpaceAudioProcessor processor;
    std::unique_ptr<QuarrickSpaceAudioProcessorEditor> editor;
    juce::ComboBox* box = nullptr;
};
} // namespace

TEST_F (PresetButtons, SaveAddsTheExtensionOnlyToABareNameAndCancelWritesNothing)
{
    const auto folder = presetFolder();
    EXPECT_FALSE (editor->saveChosenPreset (juce::File())); // the dialog was cancelled
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    EXPECT_TRUE (editor->saveChosenPreset (folder.getChildFile ("Warm Hall")));
    EXPECT_TRUE (folder.getChildFile ("Warm Hall.xml").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("Warm Hall").exists());

    // A name that already has an extension keeps it, even when it is not .xml.
    EXPECT_TRUE (editor->saveChosenPreset (folder.getChildFile ("notes.txt")));
    EXPECT_TRUE (folder.getChildFile ("notes.txt").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("notes.txt.xml").exists());

    EXPECT_TRUE (editor->saveChosenPreset (folder.getChildFile ("Quarrick Space Preset.xml")));
    // Three saves have left three files, so none of them wrote a second copy under another name.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);

    // A saved file is a preset the processor loads.
    QuarrickSpaceAudioProcessor other;
    EXPECT_TRUE (other.loadPresetFromFile (folder.getChildFile ("Warm Hall.xml")));
}

TEST_F (PresetButtons, LoadMovesEveryControlAndSelectsTheStoredProgram)
{
    // Another processor makes the file, so the editor under test can get these values only by
    // loading it.
    QuarrickSpaceAudioProcessor source;
    source.applyFactoryProgram (3); // Dub Techno
    setPlain (source, ids::size, 0.41f);
    setPlain (source, ids::killDry, 1.0f);
    const auto file = presetFolder().getChildFile ("dub.xml");
    ASSERT_TRUE (source.savePresetToFile (file));

    ASSERT_TRUE (editor->loadChosenPreset (file));
    EXPECT_EQ (box->getSelectedId(), 4);
    EXPECT_EQ (box->getText(), "Dub Techno");
    EXPECT_NEAR (knob (*editor, "SIZE").getSlider().getValue(), 0.41, 1.0e-3);
    // Not set above, so 0.72 is the program's own value carried through the file.
    EXPECT_NEAR (knob (*editor, "F-BACK").getSlider().getValue(), 0.72, 1.0e-3);
    EXPECT_TRUE (pill (*editor).getToggleState());
    // Loading selects an entry but adds none.
    EXPECT_EQ (box->getNumItems(), 8);
}

TEST_F (PresetButtons, AfterAPresetOfItsOwnNameTheArrowsStartFromDefault)
{
    struct Case
    {
        const char* button;
        int program;
    };
    // From program 0, ">" goes to 1 and "<" wraps round to 7, the last of the eight.
    for (const auto c : { Case { ">", 1 }, Case { "<", 7 } })
    {
        // Starting each case at 4 shows that the load itself moves the program to 0.
        processor.applyFactoryProgram (4);
        ASSERT_TRUE (editor->loadChosenPreset (writePreset ("own.xml", "My Hall", 0.6f)));
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_EQ (box->getText(), "Default") << c.button;
        EXPECT_NEAR (knob (*editor, "SIZE").getSlider().getValue(), 0.6, 1.0e-3);

        click (textButton (*editor, c.button));
        EXPECT_EQ (processor.getCurrentProgram(), c.program) << c.button;
        EXPECT_EQ (box->getSelectedId(), c.program + 1) << c.button;
        EXPECT_EQ (processor.getCurrentProgramName(), QuarrickSpaceAudioProcessor::getFactoryProgramNames()[c.program]);
    }
}

TEST_F (PresetButtons, AFailedLoadChangesNeitherParametersNorTheBox)
{
    click (textButton (*editor, ">"));
    click (textButton (*editor, ">")); // Deep Analog
    setPlain (processor, ids::size, 0.22f);
    ASSERT_EQ (box->getSelectedId(), 3);

    const auto folder = presetFolder();
    // The root is PRESET where a preset has PARAMS. Were its parameter taken all the same, size
    // would read 0.9 instead of 0.22.
    folder.getChildFile ("broken.xml").replaceWithText ("<PRESET><PARAM id=\"size\" value=\"0.9\"/></PRESET>");
    folder.getChildFile ("empty.xml").create();

    // Taken once before all the cases, so a change left by one file would show in the later
    // comparisons as well.
    juce::MemoryBlock before;
    processor.getStateInformation (before);
    // In turn: a wrong root, no content, no such file, a folder, and the empty path that stands
    // for a cancelled dialog.
    for (const auto& f : { folder.getChildFile ("broken.xml"), folder.getChildFile ("empty.xml"), folder.getChildFile ("missing.xml"), folder, juce::File() })
    {
        EXPECT_FALSE (editor->loadChosenPreset (f)) << f.getFullPathName();
        juce::MemoryBlock after;
        processor.getStateInformation (after);
        EXPECT_EQ (after, before) << f.getFullPathName();
        EXPECT_EQ (box->getSelectedId(), 3);
        EXPECT_NEAR (knob (*editor, "SIZE").getSlider().getValue(), 0.22, 1.0e-3);
    }
}
