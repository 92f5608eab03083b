/*
 * Pins the editor's geometry to the pixel, from the window's size down to the segments inside a
 * toggle. One test compares the rectangles computeLayout() returns with a table, the next checks
 * that the real child components sit at those positions, and a third follows the knobs' inner
 * parts into window coordinates. The rest cover the order of the children, the single tooltip, and
 * the placement arithmetic of knobs and toggles on their own, without an editor. The numbers
 * repeat from table to table, so moving one area means changing several tests together.
 */
#include "EditorTestSupport.h"

using namespace editortest;
using R = juce::Rectangle<int>;

namespace
{
// The processor is declared first because the editor is built from it. Members are destroyed in
// reverse order, so the editor is gone before the processor it refers to.
struct Fixture
{
    QuarrickSpaceAudioProcessor processor;
    QuarrickSpaceAudioProcessorEditor editor { processor };
};

// Needed for parts nested inside a child, such as a knob's slider: getBounds() there is relative
// to the knob, while getLocalArea() walks up the parents to the editor's coordinates.
R boundsInEditor (juce::Component& editor, juce::Component& child)
{
    return editor.getLocalArea (&child, child.getLocalBounds());
}
} // namespace

TEST (EditorLayout, WindowIsFixedAt880By580)
{
    Fixture f;
    EXPECT_EQ (f.editor.getWidth(), 880);
    EXPECT_EQ (f.editor.getHeight(), 580);
    EXPECT_FALSE (f.editor.isResizable());
    EXPECT_TRUE (f.editor.isOpaque());
}

TEST (EditorLayout, EveryRectangleOfTheWindow)
{
    Fixture f;
    const auto l = f.editor.computeLayout();

    // Pairs each name with a pointer to member, so one loop can read the rectangles and name the
    // one that is wrong. A rectangle added to EditorLayout goes unnoticed until it is listed here
    // and in the table below.
    const std::vector<std::pair<const char*, R EditorLayout::*>> fields {
        { "headerBand", &EditorLayout::headerBand },
        { "headerLine", &EditorLayout::headerLine },
        { "brandArea", &EditorLayout::brandArea },
        { "chipArea", &EditorLayout::chipArea },
        { "versionBadgeArea", &EditorLayout::versionBadgeArea },
        { "prevButtonArea", &EditorLayout::prevButtonArea },
        { "programBoxArea", &EditorLayout::programBoxArea },
        { "nextButtonArea", &EditorLayout::nextButtonArea },
        { "saveButtonArea", &EditorLayout::saveButtonArea },
        { "loadButtonArea", &EditorLayout::loadButtonArea },
        { "scopeArea", &EditorLayout::scopeArea },
        { "stereoPanel", &EditorLayout::stereoPanel },
        { "routingArea", &EditorLayout::routingArea },
        { "stereoModeArea", &EditorLayout::stereoModeArea },
        { "duckingMeterArea", &EditorLayout::duckingMeterArea },
        { "filterPanel", &EditorLayout::filterPanel },
        { "delayPanel", &EditorLayout::delayPanel },
        { "reverbPanel", &EditorLayout::reverbPanel },
        { "filterKnobColumn", &EditorLayout::filterKnobColumn },
        { "delayKnobRow", &EditorLayout::delayKnobRow },
        { "reverbKnobRow", &EditorLayout::reverbKnobRow },
        { "masterPanel", &EditorLayout::masterPanel },
        { "masterCaptionArea", &EditorLayout::masterCaptionArea },
        { "mixKnobArea", &EditorLayout::mixKnobArea },
        { "killDryArea", &EditorLayout::killDryArea },
        { "inputMeterArea", &EditorLayout::inputMeterArea },
        { "outputMeterArea", &EditorLayout::outputMeterArea },
    };

    // The outer margin is 16 and neighbouring panels are 10 apart. Across the middle row the
    // filter panel ends at 16 + 128 = 144, delay runs from 154 to 554, and reverb from 564 to 864,
    // which is 880 - 16. Downwards, the scope ends at 242, the panels run from 252 to 484, and the
    // master panel from 494 to 564, which is 580 - 16.
    const std::map<juce::String, R> expected {
        { "headerBand", { 16, 16, 848, 52 } },
        { "headerLine", { 16, 68, 848, 2 } },
        { "brandArea", { 16, 22, 180, 40 } },
        { "chipArea", { 728, 28, 136, 28 } },
        { "versionBadgeArea", { 726, 24, 140, 36 } },
        { "prevButtonArea", { 224, 27, 22, 30 } },
        { "programBoxArea", { 251, 27, 211, 30 } },
        { "nextButtonArea", { 467, 27, 22, 30 } },
        { "saveButtonArea", { 494, 27, 52, 30 } },
        { "loadButtonArea", { 552, 27, 52, 30 } },
        { "scopeArea", { 16, 80, 646, 162 } },
        { "stereoPanel", { 672, 80, 192, 162 } },
        { "routingArea", { 684, 104, 168, 28 } },
        { "stereoModeArea", { 684, 156, 168, 28 } },
        { "duckingMeterArea", { 684, 208, 168, 14 } },
        { "filterPanel", { 16, 252, 128, 232 } },
        { "delayPanel", { 154, 252, 400, 232 } },
        { "reverbPanel", { 564, 252, 300, 232 } },
        { "filterKnobColumn", { 24, 282, 112, 196 } },
        { "delayKnobRow", { 162, 284, 384, 192 } },
        { "reverbKnobRow", { 572, 284, 284, 192 } },
        { "masterPanel", { 16, 494, 848, 70 } },
        { "masterCaptionArea", { 28, 498, 96, 10 } },
        { "mixKnobArea", { 322, 500, 140, 58 } },
        { "killDryArea", { 476, 516, 86, 26 } },
        { "inputMeterArea", { 34, 504, 175, 50 } },
        { "outputMeterArea", { 671, 504, 175, 50 } },
    };

    // Together with at() below, which throws for a name that is not in the map, equal sizes mean
    // that neither table holds an entry the other lacks.
    ASSERT_EQ (fields.size(), expected.size());

    for (const auto& [name, member] : fields)
        EXPECT_EQ (l.*member, expected.at (name)) << name;
}

TEST (EditorLayout, ChildrenSitInTheirAreas)
{
    Fixture f;
    auto& e = f.editor;

    // The two meters have the same type and carry no text to tell them apart, so they are
    // identified by child order: the input meter is first. The count is asserted before they are
    // indexed in the table.
    const auto meters = childrenOfType<MasterMeters> (e);
    ASSERT_EQ (meters.size(), 2u);

    // Knob slots divide their row or column in whole pixels. The delay row is 384 wide, and 384 /
    // 5 rounds down to 76, so the last slot, D-MIX, takes the remaining 384 - 4 * 76 = 80. The
    // reverb row divides evenly into 4 * 71 = 284, and the filter column into two slots of 98.
    const std::vector<std::tuple<const char*, juce::Component*, R>> cases {
        { "programBox", childrenOfType<juce::ComboBox> (e).at (0), { 251, 27, 211, 30 } },
        { "<", &textButton (e, "<"), { 224, 27, 22, 30 } },
        { ">", &textButton (e, ">"), { 467, 27, 22, 30 } },
        { "SAVE", &textButton (e, "SAVE"), { 494, 27, 52, 30 } },
        { "LOAD", &textButton (e, "LOAD"), { 552, 27, 52, 30 } },
        { "versionBadge", childrenOfType<VersionBadgeTooltip> (e).at (0), { 726, 24, 140, 36 } },
        { "spaceScope", childrenOfType<SpaceScope> (e).at (0), { 16, 80, 646, 162 } },
        { "routingToggle", &toggle (e, "SERIAL"), { 684, 104, 168, 28 } },
        { "stereoModeToggle", &toggle (e, "DUAL"), { 684, 156, 168, 28 } },
        { "duckingMeter", childrenOfType<DuckingMeter> (e).at (0), { 684, 208, 168, 14 } },
        { "LO-CUT", &knob (e, "LO-CUT"), { 24, 282, 112, 98 } },
        { "HI-CUT", &knob (e, "HI-CUT"), { 24, 380, 112, 98 } },
        { "DRIVE", &knob (e, "DRIVE"), { 162, 284, 76, 192 } },
        { "TIME", &knob (e, "TIME"), { 238, 284, 76, 192 } },
        { "F-BACK", &knob (e, "F-BACK"), { 314, 284, 76, 192 } },
        { "WIDTH", &knob (e, "WIDTH"), { 390, 284, 76, 192 } },
        { "D-MIX", &knob (e, "D-MIX"), { 466, 284, 80, 192 } },
        { "PRE-DLY", &knob (e, "PRE-DLY"), { 572, 284, 71, 192 } },
        { "SIZE", &knob (e, "SIZE"), { 643, 284, 71, 192 } },
        { "DAMP", &knob (e, "DAMP"), { 714, 284, 71, 192 } },
        { "DUCK", &knob (e, "DUCK"), { 785, 284, 71, 192 } },
        { "MIX", &knob (e, "MIX"), { 322, 500, 140, 58 } },
        { "killDryPill", &pill (e), { 476, 516, 86, 26 } },
        { "inputMeter", meters[0], { 34, 504, 175, 50 } },
        { "outputMeter", meters[1], { 671, 504, 175, 50 } },
    };

    for (const auto& [name, component, bounds] : cases)
        EXPECT_EQ (component->getBounds(), bounds) << name;
}

TEST (EditorLayout, KnobFacesAndCaptionsInTheWindow)
{
    Fixture f;

    // Each entry is the slot's origin plus the position inside the slot. DRIVE's slot starts at
    // (162, 284) and its face lies at (2, 69) within it, giving (164, 353). D-MIX has the wider
    // slot of 80, so its face is inset by 4 instead of 2 and starts at 466 + 4 = 470.
    const std::vector<std::tuple<const char*, R, R>> cases {
        { "LO-CUT", { 46, 306, 68, 68 }, { 46, 288, 68, 14 } },
        { "HI-CUT", { 46, 404, 68, 68 }, { 46, 386, 68, 14 } },
        { "DRIVE", { 164, 353, 72, 72 }, { 164, 335, 72, 14 } },
        { "TIME", { 240, 353, 72, 72 }, { 240, 335, 72, 14 } },
        { "F-BACK", { 316, 353, 72, 72 }, { 316, 335, 72, 14 } },
        { "WIDTH", { 392, 353, 72, 72 }, { 392, 335, 72, 14 } },
        { "D-MIX", { 470, 353, 72, 72 }, { 470, 335, 72, 14 } },
        { "PRE-DLY", { 572, 354, 70, 70 }, { 572, 336, 70, 14 } },
        { "SIZE", { 643, 354, 70, 70 }, { 643, 336, 70, 14 } },
        { "DAMP", { 714, 354, 70, 70 }, { 714, 336, 70, 14 } },
        { "DUCK", { 785, 354, 70, 70 }, { 785, 336, 70, 14 } },
        { "MIX", { 343, 502, 54, 54 }, { 405, 520, 36, 18 } },
    };

    for (const auto& [caption, face, captionBounds] : cases)
    {
        auto& k = knob (f.editor, caption);
        EXPECT_EQ (boundsInEditor (f.editor, k.getSlider()), face) << caption;
        EXPECT_EQ (boundsInEditor (f.editor, k.getCaptionLabel()), captionBounds) << caption;
        EXPECT_FALSE (k.getValueLabel().isVisible()) << caption;
    }

    // MIX is the inline knob with its caption to the right of the face, so its text starts at the
    // left edge; the others have the caption above and centred.
    EXPECT_EQ (knob (f.editor, "MIX").getCaptionLabel().getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ (knob (f.editor, "DRIVE").getCaptionLabel().getJustificationType(), juce::Justification::centred);
}

TEST (EditorLayout, StackingOrderBottomToTop)
{
    Fixture f;
    juce::StringArray order;

    // JUCE keeps children from back to front and paints them in that order, so the list reads from
    // the bottom up and a later child covers an earlier one where they overlap. Each child is
    // reduced to a short label, and a child of an unlisted kind becomes "?", which fails the
    // comparison.
    for (auto* child : f.editor.getChildren())
    {
        if (auto* k = dynamic_cast<KnobWithCaption*> (child))
            order.add (k->getCaptionLabel().getText());
        else if (auto* t = dynamic_cast<SegmentedToggle*> (child))
            order.add (t->getLeftText());
        else if (auto* b = dynamic_cast<juce::Button*> (child))
            order.add (b->getButtonText());
        else if (dynamic_cast<juce::ComboBox*> (child) != nullptr)
            order.add ("programBox");
        else if (dynamic_cast<VersionBadgeTooltip*> (child) != nullptr)
            order.add ("versionBadge");
        else if (dynamic_cast<SpaceScope*> (child) != nullptr)
            order.add ("spaceScope");
        else if (dynamic_cast<MasterMeters*> (child) != nullptr)
            order.add ("meter");
        else if (dynamic_cast<DuckingMeter*> (child) != nullptr)
            order.add ("duckingMeter");
        else if (dynamic_cast<juce::TooltipWindow*> (child) != nullptr)
            order.add ("tooltipWindow");
        else
            order.add ("?");
    }

    // The KILL DRY pill comes through the button branch with its own text. Its space looks like a
    // separator in the joined string, so those two words stand for one child. The tooltip window
    // comes last, above the rest.
    EXPECT_EQ (order.joinIntoString (" "),
               "programBox < > SAVE LOAD MIX DRIVE WIDTH TIME F-BACK D-MIX LO-CUT HI-CUT SIZE DAMP PRE-DLY DUCK "
               "SERIAL DUAL KILL DRY versionBadge spaceScope meter meter duckingMeter tooltipWindow");
}

TEST (EditorLayout, OnlyTheVersionBadgeHasATooltip)
{
    Fixture f;
    auto badges = childrenOfType<VersionBadgeTooltip> (f.editor);
    ASSERT_EQ (badges.size(), 1u);
    EXPECT_EQ (badges[0]->getTooltip(), "Quarrick Space v2.3.0 (dev)");
    EXPECT_TRUE (badges[0]->isVisible());

    // Held in a std::function because the lambda calls itself and needs a name to capture. It
    // counts the editor itself and then descends through the whole tree, so a tooltip set on a
    // knob's inner slider would raise the total as well.
    std::function<int (juce::Component&)> countTooltips = [&] (juce::Component& c) {
        auto n = 0;

        if (auto* client = dynamic_cast<juce::TooltipClient*> (&c); client != nullptr && client->getTooltip().isNotEmpty())
            ++n;

        for (auto* child : c.getChildren())
            n += countTooltips (*child);

        return n;
    };
    EXPECT_EQ (countTooltips (f.editor), 1);

    // The badge is what the tooltip window finds under a mouse resting on the chip.
    f.editor.setVisible (true);
    // getComponentAt() finds nothing in an invisible component, hence the setVisible() call first.
    // The point lies within the chip, which spans 728 to 864 by 28 to 56, and the badge reaches 2
    // pixels past it at the sides and 4 above and below.
    EXPECT_EQ (f.editor.getComponentAt (790, 42), badges[0]);
}

//==============================================================================
struct KnobSlotCase
{
    // A knobSize of 0 leaves the size to the slot. Both expected rectangles are relative to the
    // knob component, not to a window.
    int slotW, slotH, knobSize;
    bool inlineCaption;
    R caption, face;
};

TEST (KnobWithCaptionLayout, KnobCentredInItsSlot)
{
    // Caption, gap and face are centred as one block. For the 76 by 192 slot that is 14 + 4 + 72 =
    // 90 high, so it starts at (192 - 90) / 2 = 51 and the face at 51 + 18 = 69. Inline, 54 + 8 +
    // 36 = 98 is centred in 140, putting the face at 21 and the caption at 83. With size 0, the 60
    // by 60 slot leaves 60 - 18 = 42 for the face.
    const std::vector<KnobSlotCase> cases {
        { 76, 192, 72, false, { 2, 51, 72, 14 }, { 2, 69, 72, 72 } },
        { 80, 192, 72, false, { 4, 51, 72, 14 }, { 4, 69, 72, 72 } },
        { 71, 192, 70, false, { 0, 52, 70, 14 }, { 0, 70, 70, 70 } },
        { 112, 98, 68, false, { 22, 6, 68, 14 }, { 22, 24, 68, 68 } },
        { 140, 58, 54, true, { 83, 20, 36, 18 }, { 21, 2, 54, 54 } },
        { 60, 60, 0, false, { 9, 0, 42, 14 }, { 9, 18, 42, 42 } },
        // Narrower than 36: the knob keeps 36 and reaches past the slot.
        { 20, 100, 0, false, { 0, 23, 20, 14 }, { -8, 41, 36, 36 } },
    };

    QuarrickSpaceAudioProcessor processor;

    for (const auto& c : cases)
    {
        KnobWithCaption k (processor, "wet", "MIX");

        if (c.inlineCaption)
            k.setInlineLayout();

        k.setKnobSize (c.knobSize);
        // JUCE calls resized() when the size changes, so the inline mode and knob size are already
        // in place when the slot's final size arrives. A new knob for each case keeps one case's
        // settings out of the next.
        k.setSize (c.slotW, c.slotH);

        EXPECT_EQ (k.getCaptionLabel().getBounds(), c.caption) << c.slotW << "x" << c.slotH;
        EXPECT_EQ (k.getSlider().getBounds(), c.face) << c.slotW << "x" << c.slotH;
        EXPECT_FALSE (k.getValueLabel().isVisible());
    }
}

//==============================================================================
TEST (ToggleGeometry, SegmentsCornersAndFonts)
{
    // The outline takes 2.5 pixels on each side, leaving 168 - 5 = 163, or 81.5 for each half. The
    // right half starts where the left one ends, at 2.5 + 81.5 = 84, and ends at 165.5.
    const auto [left, right] = SegmentedToggle::segmentsFor (168, 28);
    EXPECT_EQ (left, juce::Rectangle<float> (2.5f, 2.5f, 81.5f, 23.0f));
    EXPECT_EQ (right, juce::Rectangle<float> (84.0f, 2.5f, 81.5f, 23.0f));
    EXPECT_FLOAT_EQ (left.getHeight() * 0.5f, 11.5f);
    EXPECT_NEAR (SegmentedToggle::fontHeightFor (28), 9.66f, 1.0e-4f);

    EXPECT_EQ (TogglePill::litAreaFor (86, 26), juce::Rectangle<float> (1.5f, 1.5f, 83.0f, 23.0f));
    // The text height does not shrink in proportion to the pill: 26 gives 9.5, and a proportional
    // 12 would give about 4.4 instead of 7.5.
    EXPECT_FLOAT_EQ (TogglePill::fontHeightFor (26), 9.5f);
    EXPECT_FLOAT_EQ (TogglePill::fontHeightFor (12), 7.5f);
}
