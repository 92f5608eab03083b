/*
 * Draws a two-part capsule and tracks which half is selected. The selection changes by two routes:
 * mouseDown() handles clicks and reports them through onChange, while setRightSelected() takes
 * outside values and stays silent, which keeps a two-way binding from looping. Painting takes its
 * geometry from segmentsFor() and its text size from fontHeightFor().
 */
#include "SegmentedToggle.h"
#include "ui/QuarrickLookAndFeel.h"

SegmentedToggle::SegmentedToggle (const juce::String& leftOptionText, const juce::String& rightOptionText)
    : leftText (leftOptionText), rightText (rightOptionText), leftColour (palette::accent), rightColour (palette::accent)
{
}

void SegmentedToggle::setColours (juce::Colour leftHighlight, juce::Colour rightHighlight)
{
    leftColour = leftHighlight;
    rightColour = rightHighlight;
    repaint();
}

void SegmentedToggle::setRightSelected (bool shouldSelectRight)
{
    if (shouldSelectRight == rightSelected)
        return;

    rightSelected = shouldSelectRight;
    repaint();
}

std::pair<juce::Rectangle<float>, juce::Rectangle<float>> SegmentedToggle::segmentsFor (int width, int height)
{
    const auto w = (float) juce::jmax (width - 1, 0);
    const auto h = (float) juce::jmax (height - 1, 0);
    // Leaves 2 pixels between capsule and segments on each side. A size of 168 x 28 gives an inner
    // area of 163 x 23, split at x 84 into halves of 81.5.
    const auto iw = juce::jmax (w - 4.0f, 0.0f);
    const auto ih = juce::jmax (h - 4.0f, 0.0f);
    const auto half = iw * 0.5f;

    return { { 2.5f, 2.5f, juce::jmax (half, 0.0f), ih },
             { 2.5f + half, 2.5f, juce::jmax (iw - half, 0.0f), ih } };
}

float SegmentedToggle::fontHeightFor (int height)
{
    const auto ih = juce::jmax ((float) juce::jmax (height - 1, 0) - 4.0f, 0.0f);
    // A height of 28 gives 23 * 0.42 = 9.66; the limits keep text between 8 and 10.
    return juce::jlimit (8.0f, 10.0f, ih * 0.42f);
}

void SegmentedToggle::mouseDown (const juce::MouseEvent& event)
{
    // The right half begins exactly at the middle.
    const auto clickedRight = event.position.x >= (float) getWidth() * 0.5f;

    // Clicking the half already selected is not a change, so onChange stays quiet.
    if (clickedRight == rightSelected)
        return;

    // Stored before the callback, so if the new value comes back through setRightSelected() it
    // compares equal and stops there.
    rightSelected = clickedRight;
    repaint();

    if (onChange != nullptr)
        onChange (clickedRight);
}

void SegmentedToggle::paint (juce::Graphics& g)
{
    const auto w = (float) juce::jmax (getWidth() - 1, 0);
    const auto h = (float) juce::jmax (getHeight() - 1, 0);

    // Below this size nothing is drawn, though clicks still work.
    if (w < 20.0f || h < 12.0f)
        return;

    const juce::Rectangle<float> body { 0.5f, 0.5f, w, h };
    g.setColour (juce::Colour (0xff06090e));
    g.fillRoundedRectangle (body, h * 0.5f);
    g.setColour (palette::outline);
    g.drawRoundedRectangle (body, h * 0.5f, 1.0f);

    const auto [left, right] = segmentsFor (getWidth(), getHeight());
    const auto selected = rightSelected ? right : left;
    const auto colour = rightSelected ? rightColour : leftColour;
    const auto corner = selected.getHeight() * 0.5f;

    g.setColour (colour.withAlpha (0.18f));
    g.fillRoundedRectangle (selected, corner);
    g.setColour (colour.withAlpha (0.65f));
    // Moved in by half the line width, so the outline stays within the segment.
    g.drawRoundedRectangle (selected.getX() + 0.5f, selected.getY() + 0.5f,
                            juce::jmax (selected.getWidth() - 1.0f, 0.0f),
                            juce::jmax (selected.getHeight() - 1.0f, 0.0f), corner, 1.0f);

    g.setFont (uiFont (fontHeightFor (getHeight()), 0.08f, juce::Font::bold));

    g.setColour (rightSelected ? palette::textMuted : palette::textPrimary);
    // Long text may be squeezed to 85 percent of its width to fit on its single line.
    g.drawFittedText (leftText, left.toNearestInt(), juce::Justification::centred, 1, 0.85f);

    g.setColour (rightSelected ? palette::textPrimary : palette::textMuted);
    g.drawFittedText (rightText, right.toNearestInt(), juce::Justification::centred, 1, 0.85f);
}
