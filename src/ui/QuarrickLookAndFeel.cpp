/*
 * Draws the plugin's controls in one dark style. The free functions supply fonts, value pills,
 * panels and section headings, and the look-and-feel class overrides JUCE's drawing hooks and uses
 * some of the same helpers. JUCE calls those hooks while it paints or lays out a control; colours
 * come partly from the ids set in the constructor, which a component can override, and partly
 * straight from the palette. Sizes mostly follow the control's height within fixed limits, so text
 * stays readable on small controls and modest on large ones.
 */
#include "QuarrickLookAndFeel.h"

#include <cmath>

namespace
{
// Curved joints and round ends, so arcs and the arrow have no square tips.
juce::PathStrokeType roundedStroke (float width)
{
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// Bounds for a one pixel outline. The stroke is centred on its path, so a box from 0 to 10 gets a
// path from 0.5 to 9.5 and the stroke fills exactly the edge pixels. Sizes below one pixel become
// 0 instead of negative.
juce::Rectangle<float> insetOutline (float x, float y, float w, float h)
{
    return { x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f) };
}
} // namespace

//==============================================================================
// JUCE 7 has no FontOptions: the height constructor gives the default sans-serif face.
juce::Font uiFont (float height, float kerning, int styleFlags)
{
    // The kerning factor is a proportion of the font height: 0.16 at height 11 adds about 1.8
    // pixels after each character.
    return juce::Font (height, styleFlags).withExtraKerningFactor (kerning);
}

juce::Font monoFont (float height, float kerning)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain)
        .withExtraKerningFactor (kerning);
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

//==============================================================================
void drawValuePill (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, juce::Colour textColour)
{
    const auto r = area.toFloat();

    g.setColour (palette::well);
    g.fillRoundedRectangle (r, 3.0f);

    const auto shadeTop = r.getY() + 0.5f;
    // A shadow that makes the pill look sunken: on one 18 high it fades from 55 percent black at
    // 0.5 to nothing at 9. The inset and the smaller radius keep it within the rounded well.
    g.setGradientFill ({ juce::Colours::black.withAlpha (0.55f), r.getX(), shadeTop,
                         juce::Colours::transparentBlack, r.getX(), r.getY() + 0.5f * r.getHeight(), false });
    g.fillRoundedRectangle ({ r.getX() + 1.0f, shadeTop, juce::jmax (r.getWidth() - 2.0f, 0.0f),
                              juce::jmax (r.getHeight() - 1.0f, 0.0f) },
                            2.6f);

    g.setColour (palette::outline);
    g.drawRoundedRectangle (insetOutline (r.getX(), r.getY(), r.getWidth(), r.getHeight()), 3.0f, 1.0f);

    g.setColour (textColour);
    // Height 16 gives a font of about 9.9; from roughly 18.5 upwards the limit of 11.5 holds.
    g.setFont (monoFont (juce::jlimit (9.0f, 11.5f, 0.62f * r.getHeight()), 0.02f));
    // Long text is squeezed to no less than 88 percent of its width before it is shortened.
    g.drawFittedText (text, area.getX() + 2, area.getY(), juce::jmax (area.getWidth() - 4, 0),
                      juce::jmax (area.getHeight(), 0), juce::Justification::centred, 1, 0.88f);
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
{
    // An empty area would otherwise still get a sheen line.
    if (area.isEmpty())
        return;

    // Only the top 26 pixels shade; the gradient holds its end colour below that.
    g.setGradientFill ({ palette::surfaceTop, area.getX(), area.getY(),
                         palette::surface, area.getX(), area.getY() + 26.0f, false });
    g.fillRoundedRectangle (area, cornerRadius);

    g.setColour (palette::outline);
    g.drawRoundedRectangle (insetOutline (area.getX(), area.getY(), area.getWidth(), area.getHeight()),
                            cornerRadius, 1.0f);

    // The highlight sits just inside the top outline and stops a corner radius short of either
    // side, so it does not cross the rounded corners.
    g.setColour (palette::sheen.withAlpha (0.85f));
    g.drawLine (area.getX() + cornerRadius, area.getY() + 1.0f,
                area.getRight() - cornerRadius, area.getY() + 1.0f, 1.0f);
}

void drawSectionHeader (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, float fontHeight)
{
    const auto font = uiFont (fontHeight, 0.22f, juce::Font::plain);
    // Rounded up so the box is never narrower than the text. With an area 200 wide and text of 52,
    // the box is 60 wide at offset 70, and the rules run from 4 to 60 and from 140 to 196.
    const auto tw = (int) std::ceil (textWidth (font, text));
    const auto boxW = tw + 8;
    const auto boxX = area.getX() + (area.getWidth() - boxW) / 2;

    g.setFont (font);
    g.setColour (juce::Colour (0xff969fac));
    g.drawFittedText (text, boxX, area.getY(), boxW, area.getHeight(), juce::Justification::centred, 1);

    // Places the rules slightly below the centre, by an amount that grows with the font.
    const auto ly = (float) area.getCentreY() + 0.06f * fontHeight;
    g.setColour (juce::Colour (0xff434952));

    // A long heading can leave no room at the sides. Each rule is drawn only if its end lies
    // beyond its start, so it cannot run backwards through the text.
    if (boxX - 10 > area.getX() + 4)
        g.drawLine ((float) (area.getX() + 4), ly, (float) (boxX - 10), ly, 1.0f);

    const auto rightStart = boxX + boxW + 10;
    const auto rightEnd = area.getRight() - 4;

    if (rightEnd > rightStart)
        g.drawLine ((float) rightStart, ly, (float) rightEnd, ly, 1.0f);
}

//==============================================================================
QuarrickLookAndFeel::QuarrickLookAndFeel()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getDarkColourScheme())
{
    using namespace palette;

    setColour (juce::ResizableWindow::backgroundColourId, windowBackground);
    setColour (juce::Label::textColourId, textPrimary);

    // drawRotarySlider looks this id up on the slider, so a single knob can have its own colour.
    // The track behind the arc is a fixed colour there and does not follow the outline id.
    setColour (juce::Slider::rotarySliderFillColourId, accent);
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff161c25));
    setColour (juce::Slider::textBoxTextColourId, accent);
    setColour (juce::Slider::textBoxBackgroundColourId, well);
    setColour (juce::Slider::textBoxOutlineColourId, outline);
    setColour (juce::Slider::textBoxHighlightColourId, accent.withAlpha (0.3f));

    // drawComboBox takes its well, outline and arrow colours from the palette, so changing those
    // ids here does not alter what it draws.
    setColour (juce::ComboBox::backgroundColourId, well);
    setColour (juce::ComboBox::textColourId, textPrimary);
    setColour (juce::ComboBox::outlineColourId, outline);
    setColour (juce::ComboBox::arrowColourId, accent);

    setColour (juce::PopupMenu::backgroundColourId, surface);
    setColour (juce::PopupMenu::textColourId, textPrimary);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withAlpha (0.2f));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);

    setColour (juce::TextButton::buttonColourId, surface);
    setColour (juce::TextButton::buttonOnColourId, accent.withAlpha (0.28f));
    setColour (juce::TextButton::textColourOffId, textPrimary);
    setColour (juce::TextButton::textColourOnId, juce::Colours::white);

    setColour (juce::TextEditor::backgroundColourId, well);
    setColour (juce::TextEditor::textColourId, juce::Colours::white);
    setColour (juce::TextEditor::highlightColourId, accent.withAlpha (0.3f));
    setColour (juce::TextEditor::outlineColourId, outline);
    setColour (juce::TextEditor::focusedOutlineColourId, accent);
}

//==============================================================================
void QuarrickLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                const juce::Colour& backgroundColour,
                                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto b = insetOutline (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight());

    auto base = backgroundColour;

    // Pressed is tested first because a pressed button is usually highlighted as well, and the
    // stronger tint must win.
    if (shouldDrawButtonAsDown)
        base = base.brighter (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        base = base.brighter (0.09f);

    g.setColour (base);
    g.fillRoundedRectangle (b, 6.0f);

    g.setColour (shouldDrawButtonAsHighlighted ? palette::accent.withAlpha (0.75f) : palette::outline);
    g.drawRoundedRectangle (b, 6.0f, 1.0f);

    g.setColour (palette::sheen.withAlpha (shouldDrawButtonAsHighlighted ? 0.75f : 0.45f));
    // Starts and ends about one corner radius in, so the line stays on the straight part of the
    // top edge.
    g.drawLine (6.5f, 1.5f, b.getRight() - 6.0f, 1.5f, 1.0f);
}

void QuarrickLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                          bool shouldDrawButtonAsHighlighted, bool)
{
    // The choice follows hovering, not the toggle state.
    auto colour = button.findColour (shouldDrawButtonAsHighlighted ? juce::TextButton::textColourOnId
                                                                   : juce::TextButton::textColourOffId);

    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);

    // A button 24 high gets a font of about 10.1; at 30 the computed 12.6 is cut to 11.5.
    g.setFont (uiFont (juce::jlimit (8.5f, 11.5f, 0.42f * (float) button.getHeight()), 0.16f, juce::Font::bold));
    g.setColour (colour);
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
}

//==============================================================================
void QuarrickLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (palette::surface);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);

    g.setColour (palette::outline);
    g.drawRoundedRectangle (insetOutline (0.0f, 0.0f, (float) width, (float) height), 4.0f, 1.0f);
}

juce::Font QuarrickLookAndFeel::getPopupMenuFont()
{
    return uiFont (13.5f, 0.06f, juce::Font::plain);
}

//==============================================================================
void QuarrickLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                        int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    const auto w = (float) width;
    const auto h = (float) height;
    // Passing true also counts focus held by a child, such as the text label inside the box.
    const auto focused = box.hasKeyboardFocus (true);

    g.setColour (palette::well);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    // A very faint light from the top edge, drawn one pixel in with a smaller radius so it leaves
    // the rim of the well alone.
    g.setGradientFill ({ juce::Colours::white.withAlpha (0.035f), 0.0f, 0.0f,
                         juce::Colours::transparentBlack, 0.0f, h, false });
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 3.4f);

    g.setColour ((focused || isButtonDown) ? palette::accent.withAlpha (0.6f) : palette::outline);
    g.drawRoundedRectangle (insetOutline (0.0f, 0.0f, w, h), 4.0f, 1.0f);

    if (isButtonDown)
    {
        g.setColour (palette::accent.withAlpha (0.12f));
        g.fillRoundedRectangle ((float) buttonX + 2.0f, (float) buttonY + 2.0f,
                                juce::jmax ((float) buttonW - 4.0f, 0.0f), juce::jmax ((float) buttonH - 4.0f, 0.0f),
                                3.0f);
    }

    // The arrow is centred in the button area and has a fixed size, 8.8 wide and 4.8 high, however
    // large the box is.
    const auto ax = (float) buttonX + 0.5f * (float) buttonW;
    const auto ay = (float) buttonY + 0.5f * (float) buttonH;

    juce::Path arrow;
    arrow.startNewSubPath (ax - 4.4f, ay - 2.4f);
    arrow.lineTo (ax, ay + 2.4f);
    arrow.lineTo (ax + 4.4f, ay - 2.4f);

    // Disabled is decided first, so a disabled box has a muted arrow even while the button counts
    // as down.
    g.setColour (! box.isEnabled() ? palette::textMuted.withAlpha (0.5f)
                                   : palette::accent.withAlpha (isButtonDown ? 1.0f : 0.8f));
    g.strokePath (arrow, roundedStroke (1.5f));
}

juce::Font QuarrickLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // A box 28 high gets a font of about 11.8, and anything under about 26 stays at 11.
    return uiFont (juce::jlimit (11.0f, 14.0f, 0.42f * (float) box.getHeight()), 0.08f, juce::Font::plain);
}

void QuarrickLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Text starts at 10 and ends 22 pixels before the right edge. JUCE takes the button area
    // passed to drawComboBox from the label's right edge, so this also places the arrow: in a box
    // 120 wide the label ends at 98 and the arrow is centred on 109.
    label.setBounds (10, 0, box.getWidth() - 32, box.getHeight());
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (juce::Justification::centredLeft);
}

//==============================================================================
void QuarrickLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // Only the presence of the property counts, so a "pill" set to false still gives a pill. A
    // label being edited gets the same look without it.
    if (label.isBeingEdited() || label.getProperties().contains ("pill"))
    {
        // The pill chooses its font from the height, so the label's own font and justification
        // have no effect here.
        drawValuePill (g, label.getLocalBounds(), label.getText(), label.findColour (juce::Label::textColourId));
        return;
    }

    juce::LookAndFeel_V4::drawLabel (g, label);
}

juce::Font QuarrickLookAndFeel::getLabelFont (juce::Label& label)
{
    // A label that chose its font (a knob caption, the program box's text) draws with it; JUCE
    // starts every label at Font (15.0f), so only those that kept it get the read-out font.
    if (label.getFont() != juce::Font (15.0f))
        return label.getFont();

    // A label 20 high gets a font of 13.2, and the upper limit is reached at a height of about 30.
    return monoFont (juce::jlimit (9.0f, 20.0f, 0.66f * (float) label.getHeight()), 0.04f);
}

//==============================================================================
void QuarrickLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                            juce::Slider& slider)
{
    if (width < 5 || height < 5)
        return;

    // The knob is a circle on the shorter side with a one pixel margin, centred in the rest: 60 by
    // 80 gives d = 58 and r = 29, with the centre at (30, 40) from the corner.
    const auto d = (float) juce::jmin (width, height) - 2.0f;
    const auto r = d * 0.5f;
    const auto cx = (float) x + ((float) width - d) * 0.5f + r;
    const auto cy = (float) y + ((float) height - d) * 0.5f + r;

    const auto enabled = slider.isEnabled();
    const auto hot = enabled && slider.isMouseOverOrDragging (false);

    auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);

    if (! enabled)
        fill = fill.withMultipliedAlpha (0.28f);

    // A position from 0 to 1 maps linearly onto the travel. JUCE measures these angles in radians,
    // clockwise from the top.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    // Stroke width t, ring radius ra and body radius rb. For r = 29 they are about 3.3, 22.8 and
    // 19.8. The 1.4 t taken off the radius makes room for the pointer's halo, which reaches about
    // 1.37 t beyond the ring, so a larger halo needs a larger allowance. The floor of 8 stops the
    // body of a small knob from vanishing.
    const auto t = juce::jlimit (2.6f, 4.0f, 0.115f * r);
    const auto ra = r - 1.4f * t - 1.5f;
    const auto rb = juce::jmax (ra - 0.9f * t, 8.0f);
    const juce::Rectangle<float> body { cx - rb, cy - rb, 2.0f * rb, 2.0f * rb };

    g.setColour (juce::Colour (0xff070a10));
    g.fillEllipse (body);

    // One pixel smaller on every side than the disc beneath, which leaves a dark edge showing
    // around the gradient.
    const auto innerSize = juce::jmax (2.0f * rb - 2.0f, 0.0f);
    g.setGradientFill ({ juce::Colour (0xff101622), cx, body.getY(),
                         juce::Colour (0xff06090e), cx, body.getBottom(), false });
    g.fillEllipse (body.getX() + 1.0f, body.getY() + 1.0f, innerSize, innerSize);

    const auto rimSize = juce::jmax (2.0f * rb - 1.0f, 0.0f);
    g.setColour (hot ? fill.withAlpha (0.35f) : juce::Colour (0xff1e2736));
    g.drawEllipse (body.getX() + 0.5f, body.getY() + 0.5f, rimSize, rimSize, 1.0f);

    juce::Path track;
    // The full travel is drawn first so that the value arc covers it.
    track.addCentredArc (cx, cy, ra, ra, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (juce::Colour (0xff1b2332));
    g.strokePath (track, roundedStroke (t));

    // A range symmetric about zero grows its arc from the middle of the travel.
    const auto symmetric = juce::approximatelyEqual (slider.getMinimum(), -slider.getMaximum());
    // For -24 to 24 at position 0.75 the arc runs from the middle to three quarters of the travel;
    // for 0 to 100 it starts at the beginning.
    const auto origin = symmetric ? (rotaryStartAngle + rotaryEndAngle) * 0.5f : rotaryStartAngle;

    // At the origin the rounded ends would still leave a coloured dot, so a tiny arc is skipped.
    if (std::abs (angle - origin) > 0.01f)
    {
        juce::Path arc;
        // The value can lie on either side of the origin, so the two angles are sorted to run the
        // arc forwards.
        arc.addCentredArc (cx, cy, ra, ra, 0.0f, juce::jmin (angle, origin), juce::jmax (angle, origin), true);

        // The wide translucent stroke goes first to form a glow, with the solid arc on top.
        g.setColour (fill.withAlpha (hot ? 0.28f : 0.18f));
        g.strokePath (arc, roundedStroke (2.3f * t));
        g.setColour (fill);
        g.strokePath (arc, roundedStroke (t));
    }

    // Angle 0 points up and y grows downwards, hence sine for x and minus cosine for y: 0 gives
    // (cx, cy - ra) and a quarter turn gives (cx + ra, cy).
    const juce::Point<float> pointer { cx + std::sin (angle) * ra, cy - std::cos (angle) * ra };
    const auto rd = 0.72f * t;
    const auto halo = 1.9f * rd;

    g.setColour (fill.withAlpha (0.35f));
    g.fillEllipse (pointer.x - halo, pointer.y - halo, 2.0f * halo, 2.0f * halo);
    g.setColour (juce::Colour (0xfff2f7ff));
    g.fillEllipse (pointer.x - rd, pointer.y - rd, 2.0f * rd, 2.0f * rd);

    const auto& props = slider.getProperties();
    // A "valueText" property replaces the slider's own text. One that is present but empty hides
    // the read-out.
    const auto text = props.contains ("valueText") ? props["valueText"].toString()
                                                   : slider.getTextFromValue (slider.getValue());

    // Knobs with a body radius under 14 show no text. At 19.8 the computed size of 8.7 is raised
    // to 9.
    if (text.isNotEmpty() && rb >= 14.0f)
    {
        g.setFont (monoFont (juce::jlimit (9.0f, 12.5f, 0.44f * rb), 0.01f));
        g.setColour (enabled ? palette::textPrimary : palette::textMuted);
        g.drawFittedText (text, juce::roundToInt (body.getX() + 3.0f), juce::roundToInt (body.getY()),
                          juce::roundToInt (juce::jmax (2.0f * rb - 6.0f, 0.0f)), juce::roundToInt (2.0f * rb),
                          juce::Justification::centred, 1, 0.82f);
    }
}

juce::Label* QuarrickLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class creates the label and JUCE's slider takes ownership of the returned pointer,
    // so it must not be kept or deleted here.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    // This differs from JUCE's default label font, so getLabelFont returns it unchanged when the
    // label is drawn.
    label->setFont (monoFont (11.0f, 0.02f));
    label->setJustificationType (juce::Justification::centred);
    // Set on the label itself after the base class has filled in its colours, so these values
    // replace the ones taken from the slider.
    label->setColour (juce::Label::textColourId, palette::accent);
    label->setColour (juce::Label::backgroundColourId, palette::well);
    label->setColour (juce::Label::outlineColourId, palette::outline);
    label->setSize (56, 18);
    return label;
}
