/*
 * Checks the plugin's look by drawing into images in memory and examining the pixels, with no
 * window open. Components are drawn whole through render(), while some look-and-feel methods and
 * free drawing functions are called directly on a blank image. Colours are compared through
 * countPixels(), distance() and isBright(), whose tolerances allow for smoothed edges. Many
 * coordinates and sizes are worked out from the current geometry, so a change of layout means
 * recalculating them.
 */
#include <gtest/gtest.h>

#include "ui/BrandHeader.h"
#include "ui/QuarrickLookAndFeel.h"

namespace
{
// The image starts fully transparent, so an alpha of 0 later proves that nothing was painted
// there. The software image type keeps the drawing independent of the platform's own renderer.
juce::Image blankImage (int w, int h)
{
    return { juce::Image::ARGB, w, h, true, juce::SoftwareImageType() };
}

juce::Image render (juce::Component& c, QuarrickLookAndFeel& lnf, int w, int h)
{
    c.setLookAndFeel (&lnf);
    c.setSize (w, h);
    // At scale 1 one image pixel equals one component unit, so tests can use component coordinates
    // for pixels.
    auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    // The component must let go of the look and feel before that object is destroyed, since it
    // does not own it.
    c.setLookAndFeel (nullptr);
    return image;
}

// Calls the test once for each pixel inside the area. Right and bottom edges are exclusive: a
// width of 20 from x = 176 covers 176 to 195.
int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    auto n = 0;
    // Clips the area, so parts outside the image are not counted as transparent pixels.
    area = area.getIntersection (image.getBounds());

    for (auto y = area.getY(); y < area.getBottom(); ++y)
        for (auto x = area.getX(); x < area.getRight(); ++x)
            if (test (image.getPixelAt (x, y)))
                ++n;

    return n;
}

// Finds light, nearly grey pixels such as text. The accent colour is just as bright but fully
// saturated, so it does not match.
bool isBright (juce::Colour c) { return c.getBrightness() > 0.6f && c.getSaturation() < 0.2f; }

// The largest difference in any one of red, green and blue. Alpha is ignored, so a caller that
// cares whether a pixel is visible must test that as well.
int distance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}
} // namespace

TEST (LookAndFeel, ColourIds)
{
    QuarrickLookAndFeel lnf;
    const auto accent = juce::Colour (0xff00d2ff);

    // Values are ARGB. The translucent entries are the accent with less alpha: 0x4c is 76 of 255,
    // about 30 %, and 0x33 is 20 %.
    const std::vector<std::pair<int, juce::Colour>> table {
        { juce::ResizableWindow::backgroundColourId, juce::Colour (0xff090b0f) },
        { juce::Label::textColourId, juce::Colour (0xffe8eef7) },
        { juce::Slider::rotarySliderFillColourId, accent },
        { juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff161c25) },
        { juce::Slider::textBoxTextColourId, accent },
        { juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff05070a) },
        { juce::Slider::textBoxOutlineColourId, juce::Colour (0xff1e2530) },
        { juce::Slider::textBoxHighlightColourId, juce::Colour (0x4c00d2ff) },
        { juce::ComboBox::backgroundColourId, juce::Colour (0xff05070a) },
        { juce::ComboBox::textColourId, juce::Colour (0xffe8eef7) },
        { juce::ComboBox::outlineColourId, juce::Colour (0xff1e2530) },
        { juce::ComboBox::arrowColourId, accent },
        { juce::PopupMenu::backgroundColourId, juce::Colour (0xff10141c) },
        { juce::PopupMenu::textColourId, juce::Colour (0xffe8eef7) },
        { juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0x3300d2ff) },
        { juce::PopupMenu::highlightedTextColourId, juce::Colours::white },
        { juce::TextButton::buttonColourId, juce::Colour (0xff10141c) },
        { juce::TextButton::buttonOnColourId, juce::Colour (0x4700d2ff) },
        { juce::TextButton::textColourOffId, juce::Colour (0xffe8eef7) },
        { juce::TextButton::textColourOnId, juce::Colours::white },
        { juce::TextEditor::backgroundColourId, juce::Colour (0xff05070a) },
        { juce::TextEditor::textColourId, juce::Colours::white },
        { juce::TextEditor::highlightColourId, juce::Colour (0x4c00d2ff) },
        { juce::TextEditor::outlineColourId, juce::Colour (0xff1e2530) },
        { juce::TextEditor::focusedOutlineColourId, accent },
    };

    // Ids are printed in hexadecimal, the way JUCE's headers list them, so a failing one can be
    // looked up.
    for (const auto& [id, colour] : table)
        EXPECT_EQ (lnf.findColour (id), colour) << std::hex << id;
}

TEST (LookAndFeel, FontsUseTheDefaultFacesAndExist)
{
    const auto ui = uiFont (9.5f, 0.22f, juce::Font::bold);
    EXPECT_EQ (ui.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FLOAT_EQ (ui.getHeight(), 9.5f);
    EXPECT_FLOAT_EQ (ui.getExtraKerningFactor(), 0.22f);
    EXPECT_TRUE (ui.isBold());

    const auto mono = monoFont (11.0f, 0.02f);
    EXPECT_EQ (mono.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_FLOAT_EQ (mono.getHeight(), 11.0f);
    EXPECT_FALSE (mono.isBold());

    // Without an installed face no glyph has any width and the window would show no text.
    EXPECT_GT (textWidth (uiFont (12.0f, 0.0f), "QUARRICK"), 20.0f);
    EXPECT_GT (textWidth (monoFont (12.0f, 0.0f), "20 kHz"), 20.0f);
    // Four narrow and four wide letters have equal width only in a truly monospaced face, so this
    // catches a proportional font used as a substitute.
    EXPECT_NEAR (textWidth (monoFont (12.0f, 0.0f), "iiii"), textWidth (monoFont (12.0f, 0.0f), "MMMM"), 0.5f);
}

TEST (LookAndFeel, RotaryArcStartsAtTheOriginOfItsRange)
{
    QuarrickLookAndFeel lnf;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    // Angles run clockwise from twelve o'clock: 1.25 pi is at the lower left and 2.75 pi at the
    // lower right, a sweep of 270 degrees with its middle, 2 pi, at the top.
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    slider.getProperties().set ("valueText", "");

    // 72 x 72: centre (36, 36), arc radius 28.9; nine o'clock and twelve o'clock on the arc.
    const auto arcAt = [&] (const juce::Image& image, int x, int y) { return distance (image.getPixelAt (x, y), juce::Colour (0xff00d2ff)) < 40; };

    // On a range from 0 to 1 the arc starts at the lower left. The value 0.5 fills it up to twelve
    // o'clock, and nine o'clock, at 1.5 pi, lies on the way.
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5);
    auto image = render (slider, lnf, 72, 72);
    EXPECT_TRUE (arcAt (image, 36 - 29, 36));

    // The same value on a symmetric range sits at three quarters of the sweep, 2.375 pi. The arc
    // now runs from the top to there, so nine o'clock stays dark.
    slider.setRange (-1.0, 1.0);
    slider.setValue (0.5);
    image = render (slider, lnf, 72, 72);
    EXPECT_FALSE (arcAt (image, 36 - 29, 36)) << "a symmetric range grows from the middle";
    EXPECT_TRUE (arcAt (image, 36, 36 - 29));

    // At the origin the arc has no length. The point checked lies about 20 degrees right of the
    // top, which the previous value's arc, 67.5 degrees long, would have covered.
    slider.setValue (0.0);
    image = render (slider, lnf, 72, 72);
    EXPECT_FALSE (arcAt (image, 36 + 10, 36 - 28));
    EXPECT_GT (countPixels (image, { 30, 0, 12, 14 }, [] (juce::Colour c) { return c.getBrightness() > 0.9f; }), 0)
        << "the pointer dot stays at the origin";
}

TEST (LookAndFeel, RotaryValueTextNeedsABodyRadiusOf14)
{
    QuarrickLookAndFeel lnf;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.0);
    // The text in the body comes from this property and not from the slider's value, which is 0
    // here.
    slider.getProperties().set ("valueText", "88");

    // Size 45 gives a body radius of 14.02, size 44 one of 13.52.
    const auto brightInBody = [&] (int size) {
        const auto image = render (slider, lnf, size, size);
        return countPixels (image, { size / 2 - 8, size / 2 - 6, 16, 12 }, isBright);
    };

    EXPECT_GT (brightInBody (45), 0);
    EXPECT_EQ (brightInBody (44), 0);

    // At 72 the body is well above the limiting radius, so a missing bright pixel is due to the
    // disabled state and not to the size.
    slider.setEnabled (false);
    const auto image = render (slider, lnf, 72, 72);
    EXPECT_EQ (countPixels (image, { 24, 28, 24, 16 }, [] (juce::Colour c) { return c.getBrightness() > 0.8f; }), 0)
        << "disabled text is muted";
}

TEST (LookAndFeel, LabelsWithThePillPropertyAreValuePills)
{
    QuarrickLookAndFeel lnf;
    juce::Label plain ({}, "12");
    juce::Label pill ({}, "12");
    pill.getProperties().set ("pill", true);

    const auto plainImage = render (plain, lnf, 60, 18);
    const auto pillImage = render (pill, lnf, 60, 18);

    // This point lies near the bottom edge, away from the digits: a plain label paints no
    // background there, a pill does.
    EXPECT_EQ (plainImage.getPixelAt (30, 15).getAlpha(), 0);

    // A label being edited is a pill too.
    plain.setEditable (true);
    plain.setSize (60, 18);
    plain.showEditor();
    ASSERT_TRUE (plain.isBeingEdited());
    // drawLabel() is called directly because a snapshot would also paint the open text editor, a
    // child component that covers the label.
    auto editing = blankImage (60, 18);
    {
        juce::Graphics g (editing);
        lnf.drawLabel (g, plain);
    }
    EXPECT_LE (distance (editing.getPixelAt (30, 15), juce::Colour (0xff05070a)), 2);
    plain.hideEditor (true);
    EXPECT_LE (distance (pillImage.getPixelAt (30, 15), juce::Colour (0xff05070a)), 2);
    // The outline gets a wider tolerance than the fill because edge pixels can be blended. Outline
    // and fill differ by 38 in blue, so 24 still tells them apart.
    EXPECT_LE (distance (pillImage.getPixelAt (30, 0), juce::Colour (0xff1e2530)), 24);
}

TEST (LookAndFeel, ButtonTextTurnsWhiteOnlyWhileHovered)
{
    QuarrickLookAndFeel lnf;
    juce::TextButton button ("SAVE");
    button.setLookAndFeel (&lnf);
    button.setSize (52, 30);
    // The button is switched on, and the colour for that state is white. The test shows that the
    // toggle alone does not whiten the text; hovering does.
    button.setToggleState (true, juce::dontSendNotification);

    // Smoothed edges over black can only lower the red value, so the maximum is that of the text
    // colour itself: 255 for white, at most 0xe8 for the normal text.
    const auto brightestRed = [&] (bool highlighted) {
        auto image = blankImage (52, 30);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        lnf.drawButtonText (g, button, highlighted, false);
        auto maxRed = 0;
        // The predicate serves to visit every pixel; it returns false and the count is thrown
        // away.
        countPixels (image, image.getBounds(), [&] (juce::Colour c) { maxRed = juce::jmax (maxRed, (int) c.getRed()); return false; });
        return maxRed;
    };

    EXPECT_EQ (brightestRed (true), 255);
    EXPECT_LE (brightestRed (false), 0xe8);
    button.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, ComboBoxOutlineLightsWhileItsButtonIsDown)
{
    QuarrickLookAndFeel lnf;
    juce::ComboBox box;
    box.setSize (200, 30);

    const auto edge = [&] (bool down) {
        auto image = blankImage (200, 30);
        juce::Graphics g (image);
        lnf.drawComboBox (g, 200, 30, down, 170, 0, 30, 30, box);
        // The middle of the top edge belongs to the outline and is far from the arrow's area,
        // which starts at x = 170.
        return image.getPixelAt (100, 0);
    };

    EXPECT_GT (edge (true).getBlue(), edge (false).getBlue() + 40);
}

TEST (LookAndFeel, SectionHeaderRulesAndPanel)
{
    auto image = blankImage (200, 40);
    {
        juce::Graphics g (image);
        drawSectionHeader (g, { 0, 0, 200, 16 }, "FILTER", 9.5f);
    }
    const auto rule = juce::Colour (0xff434952);
    // The 16-pixel header has its middle at y = 8, so rows 7 to 9 take in the rule even if it
    // moves by a pixel. The alpha condition is needed because distance() would also accept a
    // nearly invisible pixel of the right colour.
    EXPECT_GT (countPixels (image, { 4, 7, 20, 3 }, [&] (juce::Colour c) { return distance (c, rule) < 40 && c.getAlpha() > 100; }), 10);
    EXPECT_GT (countPixels (image, { 176, 7, 20, 3 }, [&] (juce::Colour c) { return distance (c, rule) < 40 && c.getAlpha() > 100; }), 10);

    auto panel = blankImage (100, 100);
    {
        juce::Graphics g (panel);
        drawPanel (g, { 0.0f, 0.0f, 100.0f, 100.0f }, 10.0f);
        // An empty rectangle has to be accepted as well, and the checks below then read the panel
        // drawn before it.
        drawPanel (g, {}, 10.0f);
    }
    EXPECT_EQ (panel.getPixelAt (50, 60), juce::Colour (0xff10141c));
    // The pixel's centre is about 13.4 from the centre of the corner's circle, beyond the radius
    // of 10.
    EXPECT_EQ (panel.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";
}

TEST (BrandHeader, MarkNeedsRoomAndChipShowsTheVersion)
{
    // The image is larger than any mark tried, so paint that spills over the given bounds is
    // counted too.
    const auto paintedPixels = [] (int w, int h) {
        auto image = blankImage (200, 60);
        {
            juce::Graphics g (image);
            paintBrandMark (g, { 0, 0, w, h });
        }
        return countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; });
    };

    // The first size misses only the width limit and the second only the height limit; 80 x 16
    // meets both exactly, so the limits are inclusive.
    EXPECT_EQ (paintedPixels (79, 40), 0);
    EXPECT_EQ (paintedPixels (180, 15), 0);
    EXPECT_GT (paintedPixels (80, 16), 0);

    auto chip = blankImage (136, 28);
    {
        juce::Graphics g (chip);
        paintProductChip (g, { 0, 0, 136, 28 });
    }
    // "SPACE" at the left of the text area (21 ...), the accent-coloured version at its right (... 127).
    const auto accentish = [] (juce::Colour c) { return c.getBlue() > 150 && c.getRed() < 80; };
    // The two text checks cannot satisfy each other: accent pixels are too saturated for
    // isBright(), and light text has too much red for accentish.
    EXPECT_GT (countPixels (chip, { 95, 6, 32, 16 }, accentish), 5);
    EXPECT_GT (countPixels (chip, { 21, 6, 30, 16 }, isBright), 5);
    EXPECT_GT (countPixels (chip, { 6, 11, 6, 6 }, accentish), 4) << "accent dot";
}
