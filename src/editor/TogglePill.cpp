/*
 * Draws a toggle button as a rounded pill whose geometry follows the component's size. The base
 * button holds the on/off state; paintButton reads it at each repaint and layers well, lit area,
 * outline and text in that order.
 */
#include "TogglePill.h"
#include "ui/QuarrickLookAndFeel.h"

TogglePill::TogglePill (const juce::String& buttonText)
    : juce::Button (buttonText), pillText (buttonText), pillColour (palette::accent)
{
    setClickingTogglesState (true);
}

void TogglePill::setPillColour (juce::Colour colour)
{
    pillColour = colour;
    repaint();
}

juce::Rectangle<float> TogglePill::litAreaFor (int width, int height)
{
    const auto w = (float) juce::jmax (width - 1, 0);
    const auto h = (float) juce::jmax (height - 1, 0);
    // One pixel inside the outline's path on each side: a 40 pixel wide pill has its outline path
    // from 0.5 to 39.5 and its lit area from 1.5 to 38.5.
    return { 1.5f, 1.5f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f) };
}

float TogglePill::fontHeightFor (int height)
{
    // Height 18 gives 17 * 0.52 = 8.84; height 12 would give 5.72 and is raised to 7.5.
    return juce::jlimit (7.5f, 9.5f, (float) juce::jmax (height - 1, 0) * 0.52f);
}

void TogglePill::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = (float) juce::jmax (getWidth() - 1, 0);
    const auto h = (float) juce::jmax (getHeight() - 1, 0);

    // Below 9 by 7 pixels nothing is drawn.
    if (w < 8.0f || h < 6.0f)
        return;

    const juce::Rectangle<float> body { 0.5f, 0.5f, w, h };
    const auto on = getToggleState();

    g.setColour (palette::well);
    g.fillRoundedRectangle (body, 3.0f);

    auto outlineColour = palette::outline;

    if (on)
    {
        g.setColour (pillColour.withAlpha (shouldDrawButtonAsDown ? 0.42f : 0.30f));
        g.fillRoundedRectangle (litAreaFor (getWidth(), getHeight()), 2.4f);
        outlineColour = pillColour.withAlpha (shouldDrawButtonAsHighlighted ? 0.95f : 0.8f);
    }

    g.setColour (outlineColour);
    g.drawRoundedRectangle (body, 3.0f, 1.0f);

    g.setFont (uiFont (fontHeightFor (getHeight()), 0.16f, juce::Font::bold));
    g.setColour (on ? pillColour : juce::Colour (0xff9aa2af));
    g.drawFittedText (pillText, getLocalBounds(), juce::Justification::centred, 1, 0.85f);
}
