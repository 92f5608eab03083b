/*
 * Runs the editor against a live processor and checks that controls and parameters agree in both
 * directions. Mouse events sent straight to the components must reach the parameters, with
 * HostObserver counting the begin, change and end events that a host would see. In the other
 * direction, tests change parameters, programs or whole states on the processor and then read the
 * knobs, toggles, pill and program box. Most checks read the result right after the action, but
 * changes made on another thread need the message loop to run first. An editor refers to its
 * processor, so the processor has to outlive it.
 */
#include "EditorTestSupport.h"

#include <thread>
#include "editor/QuarrickSpacePlugin.h"
#include "processor/FactoryPrograms.h"
#include "processor/ParameterIds.h"

using namespace editortest;
namespace ids = quarrick::ids;

namespace
{
// The order of the members matters: the processor is built first, because the editor takes a
// reference to it, and is destroyed last, after the editor has let go of it.
struct Fixture
{
    QuarrickSpaceAudioProcessor processor;
    QuarrickSpaceAudioProcessorEditor editor { processor };
};

// Caption, parameter ID and accent colour of every knob.
const std::vector<std::tuple<const char*, const char*, juce::uint32>> knobTable {
    { "MIX", ids::wet, 0xff00d2ff },
    { "DRIVE", ids::drive, 0xffff9f1c },
    { "WIDTH", ids::width, 0xff00d2ff },
    { "TIME", ids::delaySync, 0xff00d2ff },
    { "F-BACK", ids::delayFeedback, 0xffff9f1c },
    { "D-MIX", ids::delayMix, 0xff00d2ff },
    { "LO-CUT", ids::lowcut, 0xff00d2ff },
    { "HI-CUT", ids::highcut, 0xff00d2ff },
    { "SIZE", ids::size, 0xff00d2ff },
    { "DAMP", ids::damp, 0xff00d2ff },
    { "PRE-DLY", ids::preDelay, 0xff00d2ff },
    { "DUCK", ids::ducking, 0xff9d4edd },
};

// Compares each control with the parameter's current value instead of fixed numbers, so it holds
// after any change. Knobs are compared in plain units, such as Hz for the cut filters, and
// two-state parameters count as on above 0.5. The context only labels a failure.
void expectControlsShowParameters (Fixture& f, const juce::String& context)
{
    for (const auto& [caption, id, colour] : knobTable)
        EXPECT_NEAR (knob (f.editor, caption).getSlider().getValue(), plainValue (f.processor, id), 1.0e-3)
            << caption << " after " << context;

    EXPECT_EQ (toggle (f.editor, "SERIAL").isRightSelected(), plainValue (f.processor, ids::routing) > 0.5f) << context;
    EXPECT_EQ (toggle (f.editor, "DUAL").isRightSelected(), plainValue (f.processor, ids::pingPong) > 0.5f) << context;
    EXPECT_EQ (pill (f.editor).getToggleState(), plainValue (f.processor, ids::killDry) > 0.5f) << context;
}
} // namespace

TEST (EditorBindings, KnobsAreBoundAndColoured)
{
    Fixture f;

    for (const auto& [caption, id, colour] : knobTable)
    {
        auto& k = knob (f.editor, caption);
        auto* parameter = f.processor.parameters.getParameter (id);
        // This range is in plain units, as the slider's is, so both ends can be compared without
        // converting from 0 to 1.
        const auto range = parameter->getNormalisableRange();

        EXPECT_DOUBLE_EQ (k.getSlider().getMinimum(), range.start) << caption;
        EXPECT_DOUBLE_EQ (k.getSlider().getMaximum(), range.end) << caption;
        EXPECT_EQ (k.getSlider().findColour (juce::Slider::rotarySliderFillColourId), juce::Colour (colour)) << caption;
        EXPECT_EQ (k.getSlider().getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_FALSE (k.getSlider().getWantsKeyboardFocus());
    }
}

// Covers the text shown for fresh parameter values, then for changed ones, and finally the
// clean-up function by itself. The lambda looks the property up on each call, so a check after
// setPlain reads the new text.
TEST (EditorBindings, ValueTextsInsideTheKnobs)
{
    Fixture f;
    const auto valueText = [&] (const char* caption) { return knob (f.editor, caption).getSlider().getProperties()["valueText"].toString(); };

    EXPECT_EQ (valueText ("MIX"), "30 %");
    EXPECT_EQ (valueText ("TIME"), "1/4");
    EXPECT_EQ (valueText ("LO-CUT"), "20 Hz");
    EXPECT_EQ (valueText ("HI-CUT"), "20 kHz");
    EXPECT_EQ (valueText ("PRE-DLY"), "0 ms");

    setPlain (f.processor, ids::highcut, 12500.0f);
    EXPECT_EQ (valueText ("HI-CUT"), "12.5 kHz");
    setPlain (f.processor, ids::lowcut, 1000.0f);
    EXPECT_EQ (valueText ("LO-CUT"), "1 kHz");
    // The label and the slider's property hold the same text, so both have to follow a change.
    EXPECT_EQ (knob (f.editor, "LO-CUT").getValueLabel().getText(), "1 kHz");

    // Only zeros at the end of a decimal part go, and the point goes too if nothing follows it:
    // "1.50 kHz" keeps its 5, while "20.0 kHz" becomes "20 kHz". Zeros of a whole number stay, as
    // in "20 Hz" and "30 %".
    const std::vector<std::pair<const char*, const char*>> tidy {
        { "1.0 kHz", "1 kHz" },
        { "20.0 kHz", "20 kHz" },
        { "12.5 kHz", "12.5 kHz" },
        { "20 Hz", "20 Hz" },
        { "12.5 ms", "12.5 ms" },
        { "30 %", "30 %" },
        { "1.50 kHz", "1.5 kHz" },
        { "999 Hz", "999 Hz" },
    };

    for (const auto& [in, out] : tidy)
        EXPECT_EQ (KnobWithCaption::tidyValueText (in), out) << in;
}

TEST (EditorBindings, ClickingParallelWritesRoutingOnceAndTheHostSeesIt)
{
    Fixture f;
    HostObserver host (f.processor);
    auto& routing = toggle (f.editor, "SERIAL");
    const auto index = parameterIndex (f.processor, ids::routing);

    // The right half starts exactly at the middle.
    routing.mouseDown (mouseAt (routing, { 83.9f, 14.0f }));
    // The left side was already selected, so this click must not send the host a change.
    EXPECT_FALSE (routing.isRightSelected());
    EXPECT_EQ (host.count (HostObserver::Event::change, index), 0);

    routing.mouseDown (mouseAt (routing, { 84.0f, 14.0f }));
    EXPECT_TRUE (routing.isRightSelected());
    EXPECT_EQ (plainValue (f.processor, ids::routing), 1.0f);
    EXPECT_EQ (f.processor.parameters.getParameter (ids::routing)->getCurrentValueAsText(), "Parallel");
    EXPECT_EQ (host.count (HostObserver::Event::change, index), 1);

    // A second click on the selected right side leaves the count at 1. Only a click that switches
    // sides writes the parameter.
    routing.mouseDown (mouseAt (routing, { 150.0f, 14.0f }));
    EXPECT_EQ (host.count (HostObserver::Event::change, index), 1);

    routing.mouseDown (mouseAt (routing, { 10.0f, 14.0f }));
    EXPECT_EQ (plainValue (f.processor, ids::routing), 0.0f);
}

// A toggle moved by its parameter must not report that move as a user's choice, or the editor
// would send the value straight back to the host.
TEST (EditorBindings, HostChangesMoveTogglesWithoutWritingBack)
{
    Fixture f;
    auto& stereo = toggle (f.editor, "DUAL");
    auto calls = 0;
    const auto original = stereo.onChange;
    // The wrapper counts calls and still runs the original callback, so the toggle stays bound
    // while it is being watched.
    stereo.onChange = [&] (bool right) { ++calls; original (right); };

    HostObserver host (f.processor);
    setPlain (f.processor, ids::pingPong, 1.0f);
    EXPECT_TRUE (stereo.isRightSelected());
    EXPECT_EQ (calls, 0);
    // The single change is the one made by setPlain itself; a write from the editor would add to
    // it.
    EXPECT_EQ (host.count (HostObserver::Event::change, parameterIndex (f.processor, ids::pingPong)), 1);

    setPlain (f.processor, ids::routing, 1.0f);
    EXPECT_TRUE (toggle (f.editor, "SERIAL").isRightSelected());
    setPlain (f.processor, ids::killDry, 1.0f);
    EXPECT_TRUE (pill (f.editor).getToggleState());
    setPlain (f.processor, ids::size, 0.8f);
    EXPECT_NEAR (knob (f.editor, "SIZE").getSlider().getValue(), 0.8, 1.0e-6);
    EXPECT_EQ (knob (f.editor, "SIZE").getSlider().getProperties()["valueText"].toString(), "80 %");
}

// Each click has to open and close its own gesture, so that a host recording automation sees a
// finished edit. After two clicks there are two ends.
TEST (EditorBindings, PillClicksFlipKillDryAsCompleteGestures)
{
    Fixture f;
    HostObserver host (f.processor);
    auto& killDry = pill (f.editor);
    const auto index = parameterIndex (f.processor, ids::killDry);

    click (killDry);
    EXPECT_TRUE (killDry.getToggleState());
    EXPECT_EQ (plainValue (f.processor, ids::killDry), 1.0f);
    EXPECT_EQ (host.count (HostObserver::Event::begin, index), 1);
    EXPECT_EQ (host.count (HostObserver::Event::end, index), 1);

    click (killDry);
    EXPECT_FALSE (killDry.getToggleState());
    EXPECT_EQ (plainValue (f.processor, ids::killDry), 0.0f);
    EXPECT_EQ (host.count (HostObserver::Event::end, index), 2);
}

// Sends one press, six moves and one release. However many values the moves produce, the host
// should get a single begin and a single end around them.
TEST (EditorBindings, DraggingAKnobIsOneGestureTheHostSees)
{
    Fixture f;
    HostObserver host (f.processor);
    auto& size = knob (f.editor, "SIZE").getSlider();
    const auto index = parameterIndex (f.processor, ids::size);
    const juce::Point<float> start { 35.0f, 35.0f };

    size.mouseDown (mouseAt (size, start));
    // Screen y grows downwards, so subtracting dy drags up, from 10 to 60 pixels above the start,
    // which raises the value.
    for (auto dy = 10.0f; dy <= 60.0f; dy += 10.0f)
        size.mouseDrag (mouseAt (size, start.translated (0.0f, -dy), juce::ModifierKeys::leftButtonModifier, 1, true, start));
    size.mouseUp (mouseAt (size, start.translated (0.0f, -60.0f), juce::ModifierKeys(), 1, true, start));

    EXPECT_GT (plainValue (f.processor, ids::size), 0.6f);
    EXPECT_NEAR (size.getValue(), plainValue (f.processor, ids::size), 1.0e-6);
    EXPECT_EQ (host.count (HostObserver::Event::begin, index), 1);
    EXPECT_EQ (host.count (HostObserver::Event::end, index), 1);
    // The number of changes depends on how the moves turn into values, so only a minimum is
    // required.
    EXPECT_GE (host.count (HostObserver::Event::change, index), 1);

    // Every change lies inside the gesture.
    const auto firstBegin = std::find_if (host.events.begin(), host.events.end(),
                                          [&] (auto& e) { return e.kind == HostObserver::Event::begin; });
    // Searching backwards finds the last end event. Its base() is the position one past that
    // event: in begin, change, end it is index 3, and the change at index 1 lies before it. Both
    // searches look at the kind of event only, not at the parameter.
    const auto lastEnd = std::find_if (host.events.rbegin(), host.events.rend(),
                                       [&] (auto& e) { return e.kind == HostObserver::Event::end; });
    for (auto it = host.events.begin(); it != host.events.end(); ++it)
        if (it->kind == HostObserver::Event::change)
        {
            // If no begin was recorded, firstBegin is the end of the list and this fails for each
            // change. Likewise, with no end event, base() is the start of the list and the next
            // check fails.
            EXPECT_GT (it, firstBegin);
            EXPECT_LT (it, lastEnd.base());
        }
}

TEST (EditorBindings, DoubleClickAndAltClickReturnToDefaults)
{
    Fixture f;
    // All three parameters are moved off their defaults first; otherwise the checks would pass
    // even if the clicks did nothing.
    setPlain (f.processor, ids::delaySync, 7.0f);
    setPlain (f.processor, ids::highcut, 5000.0f);
    setPlain (f.processor, ids::wet, 0.9f);

    auto& time = knob (f.editor, "TIME").getSlider();
    time.mouseDoubleClick (mouseAt (time, { 36.0f, 36.0f }, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (f.processor.parameters.getParameter (ids::delaySync)->getCurrentValueAsText(), "1/4");

    // Attached only now, so its counts leave out the set-up and the TIME knob's reset.
    HostObserver host (f.processor);
    auto& highCut = knob (f.editor, "HI-CUT").getSlider();
    highCut.mouseDoubleClick (mouseAt (highCut, { 34.0f, 34.0f }, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_FLOAT_EQ (plainValue (f.processor, ids::highcut), 20000.0f);
    EXPECT_EQ (highCut.getProperties()["valueText"].toString(), "20 kHz");
    EXPECT_EQ (host.count (HostObserver::Event::begin, parameterIndex (f.processor, ids::highcut)), 1);

    auto& mix = knob (f.editor, "MIX").getSlider();
    // A JUCE slider with a double-click return value also returns to it on a single click with alt
    // held, so this path needs no second click.
    mix.mouseDown (mouseAt (mix, { 27.0f, 27.0f },
                            juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier)));
    mix.mouseUp (mouseAt (mix, { 27.0f, 27.0f }, juce::ModifierKeys::altModifier));
    EXPECT_NEAR (plainValue (f.processor, ids::wet), 0.3f, 1.0e-6f);
}

TEST (EditorBindings, FactoryProgramsMoveEveryControl)
{
    Fixture f;
    setPlain (f.processor, ids::killDry, 1.0f);
    expectControlsShowParameters (f, "kill dry");

    // Collects the distinct values each knob shows across the programs. The comparison inside the
    // loop would also pass for a parameter that no program touches; fewer than two values here
    // exposes that.
    std::map<juce::String, std::set<double>> seen;

    for (int i = 0; i < (int) quarrick::factoryPrograms.size(); ++i)
    {
        f.processor.applyFactoryProgram (i);
        const juce::String name = quarrick::factoryPrograms[(size_t) i].name;
        expectControlsShowParameters (f, name);

        for (const auto& [caption, id, colour] : knobTable)
            seen[caption].insert (knob (f.editor, caption).getSlider().getValue());
    }

    for (const auto& [caption, values] : seen)
        EXPECT_GE (values.size(), 2u) << caption << " never moved";

    // Program 5 turns both toggles to the right, so that program 0 below has to move them back.
    f.processor.applyFactoryProgram (5);
    EXPECT_TRUE (toggle (f.editor, "SERIAL").isRightSelected());
    EXPECT_TRUE (toggle (f.editor, "DUAL").isRightSelected());
    // Kill dry was switched on at the top and only programs have been applied since, so the pill
    // being off shows that programs set this parameter as well.
    EXPECT_FALSE (pill (f.editor).getToggleState());

    f.processor.applyFactoryProgram (0);
    EXPECT_FALSE (toggle (f.editor, "SERIAL").isRightSelected());
    EXPECT_FALSE (toggle (f.editor, "DUAL").isRightSelected());
    for (const auto& [caption, id, colour] : knobTable)
    {
        auto* parameter = f.processor.parameters.getParameter (id);
        // getDefaultValue is normalised from 0 to 1, so it is converted to plain units before it
        // is compared with the slider. Program 0 is thereby held to the parameters' own defaults.
        EXPECT_NEAR (knob (f.editor, caption).getSlider().getValue(),
                     parameter->convertFrom0to1 (parameter->getDefaultValue()), 1.0e-3)
            << caption;
    }
}

// An editor opened late gets no notification of earlier changes, so it has to read its whole state
// from the processor while it is being built.
TEST (EditorBindings, ReopeningShowsTheCurrentValuesAndProgram)
{
    QuarrickSpaceAudioProcessor processor;

    {
        // This editor is gone at the end of the scope, and the changes that follow happen with no
        // editor open.
        QuarrickSpaceAudioProcessorEditor editor (processor);
        click (toggle (editor, "DUAL"), { 150.0f, 14.0f });
        click (pill (editor));
    }

    processor.applyFactoryProgram (3);
    // Comes after the program, because applying a program can switch kill dry off.
    setPlain (processor, ids::killDry, 1.0f);

    QuarrickSpaceAudioProcessorEditor editor (processor);
    EXPECT_TRUE (toggle (editor, "DUAL").isRightSelected());
    EXPECT_TRUE (pill (editor).getToggleState());
    EXPECT_NEAR (knob (editor, "F-BACK").getSlider().getValue(), 0.72, 1.0e-3);
    EXPECT_EQ (childrenOfType<juce::ComboBox> (editor).at (0)->getText(), "Dub Techno");
}

TEST (EditorBindings, ProgramSelectorAndArrows)
{
    Fixture f;
    auto& box = *childrenOfType<juce::ComboBox> (f.editor).at (0);
    ASSERT_EQ (box.getNumItems(), 8);
    EXPECT_EQ (box.getItemText (7), "Infinite Drift");
    // Item IDs are the program index plus 1, since a JUCE combo box uses 0 for no selection. The
    // first program is ID 1 and the eighth, index 7, is ID 8.
    EXPECT_EQ (box.getSelectedId(), 1);

    // Stepping back from the first program wraps round to the last, and the forward arrow below
    // wraps from 7 to 0.
    click (textButton (f.editor, "<"));
    EXPECT_EQ (f.processor.getCurrentProgram(), 7);
    EXPECT_EQ (box.getSelectedId(), 8);
    EXPECT_NEAR (knob (f.editor, "PRE-DLY").getSlider().getValue(), 95.0, 0.05);

    click (textButton (f.editor, ">"));
    EXPECT_EQ (f.processor.getCurrentProgram(), 0);
    EXPECT_EQ (box.getSelectedId(), 1);

    // The synchronous notification runs the box's listeners before the call returns, so the
    // program can be checked at once. ID 4 is program 3.
    box.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (f.processor.getCurrentProgram(), 3);
    EXPECT_NEAR (knob (f.editor, "SIZE").getSlider().getValue(), 0.78, 1.0e-3);
}

TEST (EditorBindings, ProgramSelectorFollowsTheProcessorWhoeverChangesIt)
{
    ScopedPrivateHome home;
    const auto preset = home.root.getChildFile ("mine.xml");
    preset.replaceWithText (R"(<PARAMS programName="Submerged Pad"><PARAM id="size" value="0.3"/></PARAMS>)");

    // A second processor supplies the saved state, so the one under test meets program 2 only
    // through that state.
    QuarrickSpaceAudioProcessor other;
    other.applyFactoryProgram (2);
    juce::MemoryBlock deepAnalog, mine;
    other.getStateInformation (deepAnalog);
    // Wraps the XML in JUCE's binary state format. The name matches none of the programs, and the
    // box is expected to fall back to "Default".
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (R"(<PARAMS programName="Mine"/>)"), mine);

    struct Case
    {
        const char* what;
        std::function<void (QuarrickSpaceAudioProcessor&)> change;
        const char* shown;
    };
    const Case cases[] = {
        { "the host's program", [] (auto& p) { p.setCurrentProgram (3); }, "Dub Techno" },
        { "a restored state", [&] (auto& p) { p.setStateInformation (deepAnalog.getData(), (int) deepAnalog.getSize()); }, "Deep Analog" },
        { "a preset loaded by the host", [&] (auto& p) { p.loadPresetFromFile (preset); }, "Submerged Pad" },
        { "a state of a name that is no program's", [&] (auto& p) { p.setStateInformation (mine.getData(), (int) mine.getSize()); }, "Default" },
    };

    // Hosts change programs from their own threads (a VST3 host's program parameter, an LV2
    // preset) as well as from the message thread.
    for (const auto onHostThread : { true, false })
        for (const auto& c : cases)
        {
            Fixture f;
            auto& box = *childrenOfType<juce::ComboBox> (f.editor).at (0);
            // Starts from a program that none of the cases expects, so the box has to move for a
            // case to pass.
            f.processor.applyFactoryProgram (7);
            // Waiting here lets the box settle on the starting program before the change under
            // test is made.
            ASSERT_TRUE (runMessagesUntil ([&] { return box.getText() == "Infinite Drift"; })) << c.what;

            // The join means the change has been made in full before messages are run. The box's
            // update is then handled on this thread, inside runMessagesUntil.
            if (onHostThread)
                std::thread ([&] { c.change (f.processor); }).join();
            else
                c.change (f.processor);

            EXPECT_TRUE (runMessagesUntil ([&] { return box.getText() == c.shown; }))
                << c.what << (onHostThread ? " on the host's thread" : "") << ": the box shows " << box.getText();
            // A name that belongs to no program must not be added to the list as a new item.
            EXPECT_EQ (box.getNumItems(), 8);
        }
}

TEST (EditorLifetime, OpeningAndClosingAHundredTimesLeavesNothingBehind)
{
    QuarrickSpacePlugin processor;
    EXPECT_TRUE (processor.hasEditor());

    for (int i = 0; i < 100; ++i)
    {
        // The caller owns the editor, which is deleted at the end of each pass. editorBeingDeleted
        // has to come before that, so that the processor forgets this editor and creates a new one
        // in the next pass.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<QuarrickSpaceAudioProcessorEditor*> (editor.get()), nullptr);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());

        // One pass in ten does the slower work. The size values differ between those passes, for
        // example 0 at i = 0 and 3/7 at i = 10, so the attachments have something to follow.
        if (i % 10 == 0)
        {
            // Exercise the attachments and paint while the editor is alive.
            setPlain (processor, ids::size, (float) (i % 7) / 7.0f);
            // The snapshot makes the whole editor paint without a window on screen, at quarter
            // scale.
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 0.25f);
            EXPECT_FALSE (image.isNull());
        }

        // As a plug-in wrapper does before it deletes the window.
        processor.editorBeingDeleted (editor.get());
    }

    EXPECT_EQ (processor.getActiveEditor(), nullptr);

    // Nothing of the closed editors still listens to the parameters.
    setPlain (processor, ids::routing, 1.0f);
    // These writes have no expectation of their own. A listener left behind would be called on a
    // destroyed editor, which shows as a crash or a memory checker's report.
    setPlain (processor, ids::killDry, 1.0f);
    processor.applyFactoryProgram (6);
}

// A knob whose ID matches no parameter still has to be built and show its caption, but it gets no
// value text and no default to return to.
TEST (KnobWithCaption, UnknownParameterShowsItsCaptionAndChangesNothing)
{
    QuarrickSpaceAudioProcessor processor;
    KnobWithCaption k (processor, "noSuchParameter", "GHOST");
    k.setSize (76, 192);

    EXPECT_EQ (k.getCaptionLabel().getText(), "GHOST");
    EXPECT_FALSE (k.getSlider().getProperties().contains ("valueText"));
    EXPECT_FALSE (k.getSlider().isDoubleClickReturnEnabled());

    // The synchronous notification would reach any attached parameter before the loop runs. The
    // processor is fresh, so finding each parameter at its default shows that none was written.
    k.getSlider().setValue (5.0, juce::sendNotificationSync);
    for (auto* parameter : processor.getParameters())
        EXPECT_FLOAT_EQ (parameter->getValue(), parameter->getDefaultValue()) << parameter->getName (32);
}
