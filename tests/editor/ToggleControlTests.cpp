/*
 * Checks two toggle controls in two ways: by painting them into transparent images and sampling
 * pixels, and by sending them presses and recording their callbacks. The paint tests get an image
 * from paintPill or a component snapshot, then pass it to isBlank or compare single pixels. The
 * sampled coordinates follow from the size given to the control, so the two have to change
 * together.
 */
#include "EditorTestSupport.h"

using namespace editortest;

namespace
{
// Calls paintButton directly, so the hover and press looks come from the arguments and no mouse is
// involved. The image starts cleared, which lets isBlank take a non-zero alpha as something drawn.
juce::Image paintPill (TogglePill& pill, int w, int h, bool highlighted, bool down)
{
    pill.setSize (w, h);
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    pill.paintButton (g, highlighted, down);
    return image;
}

bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}

// Largest difference in a single channel; alpha is ignored. The channels are promoted to int
// before subtracting, so 10 - 20 gives -10 and not a wrapped byte.
int distance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}
} // namespace

TEST (TogglePill, FillAndOutlineForEveryState)
{
    TogglePill pill ("KILL DRY");
    pill.setPillColour (palette::amber);

    struct Case
    {
        bool on, highlighted, down;
        float fillAlpha;    // 0: no inner fill
        float outlineAlpha; // 0: the plain outline colour
    };

    // Pressing raises only the fill, 0.30 to 0.42, and hovering only the outline, 0.8 to 0.95.
    // While off, neither has an effect.
    const std::vector<Case> cases {
        { false, false, false, 0.0f, 0.0f },
        { false, true, true, 0.0f, 0.0f },
        { true, false, false, 0.30f, 0.8f },
        { true, false, true, 0.42f, 0.8f },
        { true, true, false, 0.30f, 0.95f },
        { true, true, true, 0.42f, 0.95f },
    };

    for (const auto& c : cases)
    {
        pill.setToggleState (c.on, juce::dontSendNotification);
        const auto image = paintPill (pill, 86, 26, c.highlighted, c.down);
        const auto fill = c.fillAlpha > 0.0f ? palette::well.overlaidWith (palette::amber.withAlpha (c.fillAlpha))
                                             : palette::well;
        const auto context = juce::String ("on ") + (c.on ? "1" : "0") + " hot " + (c.highlighted ? "1" : "0")
                             + " down " + (c.down ? "1" : "0");

        EXPECT_LE (distance (image.getPixelAt (5, 13), fill), 3) << context;

        // The top edge is the outline half-covering a transparent row: compare its hue, not a blend.
        const auto edge = image.getPixelAt (43, 0);
        if (c.outlineAlpha > 0.0f)
            EXPECT_GT (edge.getRed(), edge.getBlue() + 100) << context;
        else
            EXPECT_LE (distance (edge, palette::outline), 8) << context;
    }

    // A brighter outline while hovered.
    pill.setToggleState (true, juce::dontSendNotification);
    // Alpha tells the two apart because the row is half covered: roughly 0.95 / 2 against 0.8 / 2,
    // about 121 against 102 of 255.
    EXPECT_GT (paintPill (pill, 86, 26, true, false).getPixelAt (43, 0).getAlpha(),
               paintPill (pill, 86, 26, false, false).getPixelAt (43, 0).getAlpha());
}

TEST (ToggleControls, TooSmallToDraw)
{
    TogglePill pill ("KILL DRY");
    pill.setToggleState (true, juce::dontSendNotification);
    // One side at its limit is enough to stop drawing, however large the other is; 9 by 7 is just
    // past both limits.
    EXPECT_TRUE (isBlank (paintPill (pill, 8, 26, false, false)));
    EXPECT_TRUE (isBlank (paintPill (pill, 86, 6, false, false)));
    EXPECT_FALSE (isBlank (paintPill (pill, 9, 7, false, false)));

    SegmentedToggle segmented ("A", "B");
    const auto render = [&] (int w, int h) {
        segmented.setSize (w, h);
        return segmented.createComponentSnapshot (segmented.getLocalBounds(), true, 1.0f);
    };
    EXPECT_TRUE (isBlank (render (20, 28)));
    EXPECT_TRUE (isBlank (render (168, 12)));
    EXPECT_FALSE (isBlank (render (21, 13)));
}

TEST (ToggleControls, SelectionChangesOnPressOnlyWhenItDiffers)
{
    SegmentedToggle segmented ("SERIAL", "PARALLEL");
    segmented.setSize (168, 28);
    std::vector<bool> calls;
    segmented.onChange = [&] (bool right) { calls.push_back (right); };

    segmented.setRightSelected (true);
    EXPECT_TRUE (segmented.isRightSelected());
    EXPECT_TRUE (calls.empty()) << "changes from the parameter do not call back";

    // The halves meet at 168 / 2 = 84, which belongs to the right one. Starting from right, only
    // 83.9 and 84.0 change the selection, hence two callbacks for five presses.
    const std::vector<std::pair<float, bool>> presses { { 120.0f, true }, { 83.9f, false }, { 0.0f, false }, { 84.0f, true }, { 167.0f, true } };
    for (const auto& [x, right] : presses)
    {
        segmented.mouseDown (mouseAt (segmented, { x, 14.0f }));
        EXPECT_EQ (segmented.isRightSelected(), right) << x;
    }

    EXPECT_EQ (calls, (std::vector<bool> { false, true }));

    TogglePill pill ("KILL DRY");
    pill.setSize (86, 26);
    pill.setVisible (true); // an invisible button ignores presses
    std::vector<bool> states;
    // The state is read inside the callback, so it must have flipped before onClick runs.
    pill.onClick = [&] { states.push_back (pill.getToggleState()); };
    for (int i = 0; i < 3; ++i)
        click (pill);
    EXPECT_EQ (states, (std::vector<bool> { true, false, true }));
}
