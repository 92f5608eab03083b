/*
 * Paints the parts of a header strip as free functions that keep no state between calls. The
 * caller supplies the bounds, and every function sets its own colours and fonts before drawing, so
 * nothing carries over from one to the next. Positions inside the mark and the chip are fixed
 * pixel offsets from the left edge of the given area, while vertical placement follows its height.
 */
#include "BrandHeader.h"
#include "QuarrickLookAndFeel.h"

void paintHeaderBand (juce::Graphics& g, juce::Rectangle<int> band, juce::Rectangle<int> line)
{
    g.setColour (juce::Colour (0xff0b0f15));
    g.fillRect (band);

    const auto lx = (float) line.getX();
    const auto ly = (float) line.getY();
    const auto lr = (float) line.getRight();

    // Both gradient points share the same y, so the colour changes along x alone, from one end of
    // the line to the other.
    g.setGradientFill ({ palette::accentAlt, lx, ly, palette::accent, lr, ly, false });
    g.fillRect (line);

    g.setGradientFill ({ palette::accentAlt.withAlpha (0.22f), lx, ly,
                         palette::accent.withAlpha (0.22f), lr, ly, false });
    // Four rows starting three above the line: for a line at y = 40 they are rows 37 to 40, the
    // last one tinting the line's own top row.
    g.fillRect (line.getX(), line.getY() - 3, line.getWidth(), 4);
}

void paintBrandMark (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (area.getWidth() < 80 || area.getHeight() < 16)
        return;

    const auto cy = (float) area.getCentreY();
    const auto x = (float) area.getX();
    const auto bracketColour = juce::Colour (0xff5b6b82);

    g.setFont (uiFont (12.0f, 0.0f, juce::Font::plain));
    g.setColour (bracketColour);
    g.drawText ("[", juce::roundToInt (x + 2.0f), area.getY(), 10, area.getHeight(),
                juce::Justification::centredLeft, true);

    // The pulse spans x + 13 to x + 27, between the bracket and the text box at x + 32. Both
    // curves return to cy, and the second swings 4 instead of 6, so the wave dies away.
    const auto x0 = x + 13.0f;
    juce::Path pulse;
    pulse.startNewSubPath (x0, cy);
    pulse.cubicTo (x0 + 3.0f, cy - 6.0f, x0 + 5.0f, cy + 6.0f, x0 + 8.0f, cy);
    pulse.cubicTo (x0 + 10.0f, cy - 4.0f, x0 + 11.0f, cy + 4.0f, x0 + 14.0f, cy);
    g.setColour (palette::accent);
    g.strokePath (pulse, { 1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });

    g.setFont (uiFont (11.0f, 0.16f, juce::Font::bold));
    g.setColour (palette::textPrimary);
    g.drawText ("QUARRICK //", juce::roundToInt (x + 32.0f), area.getY(), 92, area.getHeight(),
                juce::Justification::centredLeft, true);

    // 8.5 is half of the 17 pixel height, which centres the badge on cy. It ends at x + 148, four
    // pixels before the closing bracket's box.
    const juce::Rectangle<float> badge { x + 118.0f, cy - 8.5f, 30.0f, 17.0f };
    g.setColour (palette::accent.withAlpha (0.1f));
    g.fillRoundedRectangle (badge, 4.0f);
    g.setColour (palette::accent.withAlpha (0.55f));
    g.drawRoundedRectangle (badge, 4.0f, 1.0f);

    g.setFont (uiFont (9.0f, 0.14f, juce::Font::bold));
    g.setColour (palette::accent);
    g.drawText ("LAB", juce::roundToInt (badge.getX()), juce::roundToInt (badge.getY()), 30, 17,
                juce::Justification::centred, true);

    g.setFont (uiFont (12.0f, 0.0f, juce::Font::plain));
    g.setColour (bracketColour);
    g.drawText ("]", juce::roundToInt (x + 152.0f), area.getY(), 10, area.getHeight(),
                juce::Justification::centredLeft, true);
}

void paintProductChip (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto a = area.toFloat();

    g.setColour (juce::Colour (0xff0e1218));
    g.fillRoundedRectangle (a, 4.0f);
    g.setColour (palette::outline);
    // A one pixel stroke is centred on its path, so the half pixel inset keeps it inside the
    // filled shape.
    g.drawRoundedRectangle (a.getX() + 0.5f, a.getY() + 0.5f, juce::jmax (a.getWidth() - 1.0f, 0.0f),
                            juce::jmax (a.getHeight() - 1.0f, 0.0f), 4.0f, 1.0f);

    const auto dotX = a.getX() + 9.0f;
    const auto dotY = a.getY() + a.getHeight() * 0.5f;
    g.setColour (palette::accent);
    g.fillEllipse (dotX - 2.0f, dotY - 2.0f, 4.0f, 4.0f);

    // The text keeps 21 pixels free on the left for the dot and 9 on the right: a chip 120 wide
    // has text from 21 to 111. Name and version share this box, one justified to each side.
    const juce::Rectangle<int> textArea { area.getX() + 21, area.getY(), juce::jmax (area.getWidth() - 30, 0),
                                          area.getHeight() };

    g.setFont (uiFont (9.5f, 0.16f, juce::Font::bold));
    g.setColour (palette::textPrimary.withAlpha (0.9f));
    g.drawFittedText ("SPACE", textArea, juce::Justification::centredLeft, 1);

    g.setFont (uiFont (9.5f, 0.04f, juce::Font::plain));
    g.setColour (palette::accent.withAlpha (0.9f));
    g.drawFittedText ("v" JucePlugin_VersionString, textArea, juce::Justification::centredRight, 1);
}
