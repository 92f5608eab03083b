/*
 * Builds the plug-in's editor window and links its controls to the processor. The constructor
 * makes and binds the controls, then sets the window size, which runs the layout pass that places
 * them. Layout and painting both take their rectangles from computeLayout(), so drawn panels and
 * titles stay aligned with the live controls. Program choices and preset files go to the
 * processor, and the program box is then updated silently so that showing a program does not apply
 * it.
 */
#include "PluginEditor.h"
#include "processor/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "ui/BrandHeader.h"

//==============================================================================
VersionBadgeTooltip::VersionBadgeTooltip()
{
    setTooltip (versionText());
}

juce::String VersionBadgeTooltip::versionText()
{
    return juce::String ("Quarrick Space v") + JucePlugin_VersionString + " (" + QUARRICK_BUILD_TAG + ")";
}

//==============================================================================
QuarrickSpaceAudioProcessorEditor::QuarrickSpaceAudioProcessorEditor (QuarrickSpaceAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      duckingMeter (p),
      spaceScope (p),
      inputMeter (spaceScope, 0),
      outputMeter (spaceScope, 1)
{
    setLookAndFeel (&lnf);
    // JUCE draws nothing behind an opaque component, so the full-area fill that opens paint() has
    // to stay.
    setOpaque (true);

    addAndMakeVisible (programBox);
    programBox.setJustificationType (juce::Justification::centredLeft);
    refreshProgramBox();
    programBox.onChange = [this] {
        const auto id = programBox.getSelectedId();

        // Item ids are program indices plus one, because a ComboBox uses id 0 for "nothing
        // selected". Id 3 applies program 2, and the range check drops 0.
        if (id >= 1 && id <= QuarrickSpaceAudioProcessor::getFactoryProgramNames().size())
            processorRef.applyFactoryProgram (id - 1);
    };

    addAndMakeVisible (prevProgramButton);
    addAndMakeVisible (nextProgramButton);
    addAndMakeVisible (saveButton);
    addAndMakeVisible (loadButton);
    prevProgramButton.onClick = [this] { stepProgram (-1); };
    nextProgramButton.onClick = [this] { stepProgram (1); };
    saveButton.onClick = [this] { savePreset(); };
    loadButton.onClick = [this] { loadPreset(); };

    using namespace quarrick;
    // The knobs must all exist before setSize() below, since resized() dereferences each of these
    // pointers unchecked.
    makeKnob (ids::wet, "MIX", mixKnob);
    makeKnob (ids::drive, "DRIVE", driveKnob);
    makeKnob (ids::width, "WIDTH", widthKnob);
    makeKnob (ids::delaySync, "TIME", timeKnob);
    makeKnob (ids::delayFeedback, "F-BACK", feedbackKnob);
    makeKnob (ids::delayMix, "D-MIX", delayMixKnob);
    makeKnob (ids::lowcut, "LO-CUT", lowCutKnob);
    makeKnob (ids::highcut, "HI-CUT", highCutKnob);
    makeKnob (ids::size, "SIZE", sizeKnob);
    makeKnob (ids::damp, "DAMP", dampKnob);
    makeKnob (ids::preDelay, "PRE-DLY", preDelayKnob);
    makeKnob (ids::ducking, "DUCK", duckKnob);

    driveKnob->setAccentColour (palette::amber);
    feedbackKnob->setAccentColour (palette::amber);
    duckKnob->setAccentColour (palette::accentAlt);

    for (auto* knob : { lowCutKnob.get(), highCutKnob.get() })
        knob->setKnobSize (68);

    // These five share the delay row, where a slot is (400 - 16) / 5 = 76 pixels wide, so 72 still
    // fits across.
    for (auto* knob : { driveKnob.get(), timeKnob.get(), feedbackKnob.get(), widthKnob.get(), delayMixKnob.get() })
        knob->setKnobSize (72);

    for (auto* knob : { preDelayKnob.get(), sizeKnob.get(), dampKnob.get(), duckKnob.get() })
        knob->setKnobSize (70);

    mixKnob->setInlineLayout();
    mixKnob->setKnobSize (54);

    routingToggle.setColours (palette::accent, palette::accent);
    addAndMakeVisible (routingToggle);
    bindToggle (routingToggle, ids::routing, routingAttachment);

    stereoModeToggle.setColours (palette::accent, palette::amber);
    addAndMakeVisible (stereoModeToggle);
    bindToggle (stereoModeToggle, ids::pingPong, pingPongAttachment);

    killDryPill.setPillColour (palette::amber);
    addAndMakeVisible (killDryPill);
    addAndMakeVisible (versionBadge);

    // An id the parameter tree doesn't know gives null, and the pill is then left unbound. This
    // attachment type sends its initial update by itself, unlike the plain one in bindToggle().
    // The null last argument means no undo manager.
    if (auto* killDry = processorRef.parameters.getParameter (ids::killDry))
        killDryAttachment = std::make_unique<juce::ButtonParameterAttachment> (*killDry, killDryPill, nullptr);

    addAndMakeVisible (spaceScope);
    inputMeter.setMirrored (false);
    outputMeter.setMirrored (true);
    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);
    addAndMakeVisible (duckingMeter);

    // The processor can change the program without this window, for instance when the host asks
    // for it; the callback keeps the box in step.
    processorRef.getProgramChangeBroadcaster().addChangeListener (this);
    // This stays last: the change of size calls resized() at once, which needs every child in
    // place.
    setSize (editorWidth, editorHeight);
}

QuarrickSpaceAudioProcessorEditor::~QuarrickSpaceAudioProcessorEditor()
{
    // The broadcaster belongs to the processor, which outlives the editor, so a registration left
    // behind would point at a destroyed listener.
    processorRef.getProgramChangeBroadcaster().removeChangeListener (this);
    // No child may reach the look-and-feel while the members go.
    setLookAndFeel (nullptr);
}

// The unique_ptr passed as target owns the knob; adding it as a child only registers a pointer.
// Replacing or resetting the target therefore deletes the knob, which removes itself from its
// parent.
void QuarrickSpaceAudioProcessorEditor::makeKnob (const juce::String& parameterId, const juce::String& caption,
                                                  std::unique_ptr<KnobWithCaption>& target)
{
    target = std::make_unique<KnobWithCaption> (processorRef, parameterId, caption);
    addAndMakeVisible (*target);
}

// Links a toggle and a parameter in both directions: the attachment moves the toggle when the
// parameter changes, and onChange writes the user's choice back. The attachment's callback holds
// the toggle by reference, so the toggle must outlive it.
void QuarrickSpaceAudioProcessorEditor::bindToggle (SegmentedToggle& toggle, const juce::String& parameterId,
                                                    std::unique_ptr<juce::ParameterAttachment>& attachment)
{
    if (auto* parameter = processorRef.parameters.getParameter (parameterId))
    {
        // The callback receives the parameter's plain value, on the message thread. Anything above
        // 0.5 selects the right-hand side, so 0 is left and 1 is right.
        attachment = std::make_unique<juce::ParameterAttachment> (
            *parameter, [&toggle] (float plainValue) { toggle.setRightSelected (plainValue > 0.5f); }, nullptr);
        // Creating a ParameterAttachment does not report the current value. Without this call the
        // toggle would keep its default position until the parameter next changed.
        attachment->sendInitialUpdate();
    }

    // The id is captured by copy because the reference passed in may be gone by the time of a
    // click.
    toggle.onChange = [this, parameterId] (bool rightSelected) {
        // The parameter takes a normalised value here, so 0 and 1 are the two ends of its range.
        if (auto* parameter = processorRef.parameters.getParameter (parameterId))
            parameter->setValueNotifyingHost (rightSelected ? 1.0f : 0.0f);
    };
}

//==============================================================================
void QuarrickSpaceAudioProcessorEditor::refreshProgramBox()
{
    // Every change in this method is silent. A notification would run onChange, which applies the
    // selected factory program and would overwrite the current settings, including those of a
    // preset just loaded.
    programBox.clear (juce::dontSendNotification);
    programBox.addItemList (QuarrickSpaceAudioProcessor::getFactoryProgramNames(), 1);
    programBox.setSelectedId (processorRef.getCurrentProgram() + 1, juce::dontSendNotification);
}

// JUCE delivers change messages on the message thread, so touching the box here needs no locking.
void QuarrickSpaceAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Only the selection: the items never change, and the knobs follow on their own.
    const auto id = processorRef.getCurrentProgram() + 1;
    if (programBox.getSelectedId() != id)
        programBox.setSelectedId (id, juce::dontSendNotification);
}

// Moves delta programs forward or back from the processor's current one, wrapping at both ends.
void QuarrickSpaceAudioProcessorEditor::stepProgram (int delta)
{
    const auto count = QuarrickSpaceAudioProcessor::getFactoryProgramNames().size();

    // An empty list would make the remainder below divide by zero.
    if (count <= 0)
        return;

    // C++ keeps the sign of the dividend in a remainder, hence the added count. With 5 programs,
    // stepping back from 0 gives -1 % 5 = -1, then -1 + 5 = 4, the last one; stepping on from 4
    // gives 5 % 5 = 0.
    const auto index = ((processorRef.getCurrentProgram() + delta) % count + count) % count;
    processorRef.applyFactoryProgram (index);
    // Silent, as the program has just been applied and onChange would apply it a second time.
    programBox.setSelectedId (index + 1, juce::dontSendNotification);
    repaint();
}

void QuarrickSpaceAudioProcessorEditor::savePreset()
{
    const auto folder = QuarrickSpaceAudioProcessor::getPresetFolder();
    // The chooser is kept in a member because launchAsync() returns at once and the object must
    // live until the dialog closes. Assigning a new one destroys the previous chooser.
    fileChooser = std::make_unique<juce::FileChooser> ("Save preset", folder.getChildFile ("Quarrick Space Preset.xml"),
                                                       "*.xml", true);

    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [this] (const juce::FileChooser& chooser) {
                                  // A cancelled dialog yields an empty File, which
                                  // saveChosenPreset() turns away.
                                  saveChosenPreset (chooser.getResult());
                                  repaintAfterDialog();
                              });
}

// Returns false when nothing was chosen, otherwise the processor's own result. The file is taken
// by value because its extension may be changed here.
bool QuarrickSpaceAudioProcessorEditor::saveChosenPreset (juce::File chosen)
{
    if (chosen == juce::File())
        return false;

    // Only a name without an extension gets one: "Lead" becomes "Lead.xml", while "Lead.txt" is
    // kept as typed.
    if (chosen.getFileExtension().isEmpty())
        chosen = chosen.withFileExtension ("xml");

    return processorRef.savePresetToFile (chosen);
}

void QuarrickSpaceAudioProcessorEditor::loadPreset()
{
    const auto folder = QuarrickSpaceAudioProcessor::getPresetFolder();
    fileChooser = std::make_unique<juce::FileChooser> ("Load preset", folder, "*.xml", true);

    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this] (const juce::FileChooser& chooser) {
                                  loadChosenPreset (chooser.getResult());
                                  repaintAfterDialog();
                              });
}

void QuarrickSpaceAudioProcessorEditor::repaintAfterDialog()
{
    // Without a window manager nothing else redraws what the dialog covered. The repaint is
    // asynchronous, so it lands after the dialog's window has gone.
    repaint();
}

// Returns true only if a file was chosen and the processor accepted it. The test for an empty File
// comes first, so a cancelled dialog never reaches the processor, and on failure the box is left
// alone.
bool QuarrickSpaceAudioProcessorEditor::loadChosenPreset (const juce::File& chosen)
{
    if (chosen == juce::File() || ! processorRef.loadPresetFromFile (chosen))
        return false;

    refreshProgramBox();
    repaint();
    return true;
}

//==============================================================================
EditorLayout QuarrickSpaceAudioProcessorEditor::computeLayout() const
{
    // Depends on nothing but the window size and changes no state, so resized() and paint() can
    // each call it and get equal results. Each removeFrom call cuts a strip off the rectangle and
    // shrinks it, so the order of the calls decides where everything lands.
    EditorLayout l;

    auto bounds = getLocalBounds().reduced (16);
    l.headerBand = bounds.removeFromTop (52);
    l.headerLine = bounds.removeFromTop (2);

    l.brandArea = l.headerBand.withWidth (juce::jmin (180, l.headerBand.getWidth())).reduced (0, 6);
    // withLeft() keeps the right edge, so this is the last 136 pixels of the band, or the whole
    // band if it is narrower.
    l.chipArea = l.headerBand.withLeft (juce::jmax (l.headerBand.getX(), l.headerBand.getRight() - 136)).reduced (0, 12);
    l.versionBadgeArea = l.chipArea.expanded (2, 4);

    // The row has a fixed start and width, and is cut from both ends: load is outermost on the
    // right, then save, then next. The box gets what is left, 380 - 169 = 211 pixels.
    auto presetRow = juce::Rectangle<int> (224, l.headerBand.getY(), 380, l.headerBand.getHeight()).reduced (0, 11);
    l.prevButtonArea = presetRow.removeFromLeft (22);
    presetRow.removeFromLeft (5);
    l.loadButtonArea = presetRow.removeFromRight (52);
    presetRow.removeFromRight (6);
    l.saveButtonArea = presetRow.removeFromRight (52);
    presetRow.removeFromRight (5);
    l.nextButtonArea = presetRow.removeFromRight (22);
    presetRow.removeFromRight (5);
    l.programBoxArea = presetRow;

    bounds.removeFromTop (10);
    auto topRow = bounds.removeFromTop (162);
    l.stereoPanel = topRow.removeFromRight (192);
    topRow.removeFromRight (10);
    l.scopeArea = topRow;

    auto stereoInner = l.stereoPanel.reduced (12, 10);
    // Each group is a 14-pixel title strip, the control and a 10-pixel gap. With a 28-pixel
    // control that makes 52, the step by which paint() moves its titles down, so the two must
    // change together. The three groups use 52 + 52 + 38 = 142 pixels, exactly the panel's 162
    // less its margins.
    const auto takeGroup = [&stereoInner] (int controlHeight) {
        stereoInner.removeFromTop (14);
        auto control = stereoInner.removeFromTop (controlHeight);
        stereoInner.removeFromTop (10);
        return control;
    };
    l.routingArea = takeGroup (28);
    l.stereoModeArea = takeGroup (28);
    l.duckingMeterArea = takeGroup (14);

    bounds.removeFromTop (10);
    // The master strip is taken from the bottom first, so the middle row absorbs any change in
    // window height.
    l.masterPanel = bounds.removeFromBottom (70);
    bounds.removeFromBottom (10);

    auto middleRow = bounds;
    l.filterPanel = middleRow.removeFromLeft (128);
    middleRow.removeFromLeft (10);
    l.delayPanel = middleRow.removeFromLeft (400);
    middleRow.removeFromLeft (10);
    l.reverbPanel = middleRow;

    // The top trim clears the section header, which paint() draws from 8 to 24 pixels below the
    // panel's top edge.
    const auto knobArea = [] (juce::Rectangle<int> panel, int top, int bottom) {
        return panel.withTrimmedLeft (8).withTrimmedRight (8).withTrimmedTop (top).withTrimmedBottom (bottom);
    };
    l.filterKnobColumn = knobArea (l.filterPanel, 30, 6);
    l.delayKnobRow = knobArea (l.delayPanel, 32, 8);
    l.reverbKnobRow = knobArea (l.reverbPanel, 32, 8);

    const auto& master = l.masterPanel;
    l.masterCaptionArea = { 28, master.getY() + 4, 96, 10 };
    // The x position counts from the window's left edge, not the panel's. For a master panel 800
    // wide it is (800 - 164) / 2 - 20 = 298.
    l.mixKnobArea = { (master.getWidth() - 24 - 140) / 2 - 20, master.getY() + 6, 140,
                      juce::jmax (master.getHeight() - 12, 0) };
    // Starts 14 pixels past the 140-pixel mix knob area; subtracting 13, half of the pill's
    // height, centres it vertically in the panel.
    l.killDryArea = { l.mixKnobArea.getX() + 154, master.getY() + master.getHeight() / 2 - 13, 86, 26 };

    auto meterStrip = master.reduced (18, 10);
    l.inputMeterArea = meterStrip.removeFromLeft (175);
    l.outputMeterArea = meterStrip.removeFromRight (175);

    return l;
}

void QuarrickSpaceAudioProcessorEditor::resized()
{
    const auto l = computeLayout();

    programBox.setBounds (l.programBoxArea);
    prevProgramButton.setBounds (l.prevButtonArea);
    nextProgramButton.setBounds (l.nextButtonArea);
    saveButton.setBounds (l.saveButtonArea);
    loadButton.setBounds (l.loadButtonArea);
    versionBadge.setBounds (l.versionBadgeArea);
    spaceScope.setBounds (l.scopeArea);
    routingToggle.setBounds (l.routingArea);
    stereoModeToggle.setBounds (l.stereoModeArea);
    duckingMeter.setBounds (l.duckingMeterArea);

    auto filterColumn = l.filterKnobColumn;
    // The argument is worked out before the strip is removed, so this is half of the full column.
    // The second knob takes the rest, including an odd pixel.
    lowCutKnob->setBounds (filterColumn.removeFromTop (filterColumn.getHeight() / 2));
    highCutKnob->setBounds (filterColumn);

    auto delayRow = l.delayKnobRow;
    const auto delaySlot = delayRow.getWidth() / 5;
    for (auto* knob : { driveKnob.get(), timeKnob.get(), feedbackKnob.get(), widthKnob.get() })
        knob->setBounds (delayRow.removeFromLeft (delaySlot));
    // The last knob takes the remainder of the integer division: of 384 pixels, four slots use 4 x
    // 76 = 304 and this one gets 80.
    delayMixKnob->setBounds (delayRow);

    auto reverbRow = l.reverbKnobRow;
    const auto reverbSlot = reverbRow.getWidth() / 4;
    for (auto* knob : { preDelayKnob.get(), sizeKnob.get(), dampKnob.get() })
        knob->setBounds (reverbRow.removeFromLeft (reverbSlot));
    duckKnob->setBounds (reverbRow);

    mixKnob->setBounds (l.mixKnobArea);

    killDryPill.setBounds (l.killDryArea);
    inputMeter.setBounds (l.inputMeterArea);
    outputMeter.setBounds (l.outputMeterArea);
}

void QuarrickSpaceAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (palette::windowBackground);
    // The gradient runs straight down and ends in the background colour at 180, where the filled
    // strip stops, so no edge shows.
    g.setGradientFill ({ juce::Colour (0xff0c1016), 0.0f, 0.0f, palette::windowBackground, 0.0f, 180.0f, false });
    g.fillRect (0, 0, w, 180);

    g.setColour (palette::outline.withAlpha (0.95f));
    g.drawRect (juce::Rectangle<float> (0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0)), 1.0f);

    const auto l = computeLayout();

    paintHeaderBand (g, l.headerBand, l.headerLine);
    paintBrandMark (g, l.brandArea);
    paintProductChip (g, l.chipArea);

    // Panels go down before the titles and headers below, which would otherwise be covered.
    for (const auto& panel : { l.stereoPanel, l.filterPanel, l.delayPanel, l.reverbPanel, l.masterPanel })
        drawPanel (g, panel.toFloat(), 10.0f);

    g.setFont (uiFont (9.0f, 0.22f, juce::Font::plain));
    g.setColour (juce::Colour (0xff919ba9));
    const auto titleX = l.stereoPanel.getX() + 12;
    const auto titleW = l.stereoPanel.getWidth() - 24;
    auto titleY = l.stereoPanel.getY() + 10;

    for (const auto* title : { "ROUTING", "STEREO MODE", "DUCKING GR" })
    {
        g.drawFittedText (title, titleX, titleY, titleW, 14, juce::Justification::centredLeft, 1);
        // The height of one title, control and gap group in computeLayout(): 14 + 28 + 10.
        titleY += 52;
    }

    const auto headerIn = [] (juce::Rectangle<int> panel) {
        return juce::Rectangle<int> (panel.getX() + 12, panel.getY() + 8, panel.getWidth() - 24, 16);
    };
    drawSectionHeader (g, headerIn (l.filterPanel), "FILTER", 9.5f);
    drawSectionHeader (g, headerIn (l.delayPanel), "TAPE DELAY & DRIVE", 9.5f);
    drawSectionHeader (g, headerIn (l.reverbPanel), "8-CH FDN REVERB", 9.5f);
    drawSectionHeader (g, l.masterCaptionArea, "MASTER", 9.5f);
}
