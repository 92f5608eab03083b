/*
 * Checks that an opaque child can reproduce the part of its parent that it covers. The parent
 * paints a gradient and a diagonal line, the child paints nothing but its backdrop, and snapshots
 * with the child shown and hidden are compared at two positions and two scales. The last part
 * updates a backdrop for a child that has no parent.
 */
#include <gtest/gtest.h>
#include "ui/ParentBackdrop.h"

namespace
{
struct Parent : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.setGradientFill ({ juce::Colours::darkblue, 0.0f, 0.0f, juce::Colours::orange, (float) getWidth(), (float) getHeight(), false });
        g.fillAll();
        g.setColour (juce::Colours::white);
        g.drawLine (0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 3.0f);
    }
};

/** An opaque child that draws only what lies behind it. */
struct Child : juce::Component
{
    Child() { setOpaque (true); }
    void paint (juce::Graphics& g) override { backdrop.draw (g, *this); }
    ParentBackdrop backdrop;
};

// Gives the largest gap in red, green or blue at any pixel; alpha is not compared. Pixels of b are
// read at a's coordinates, so both images need the same size.
int worstDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            worst = std::max ({ worst, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()) });
        }
    return worst;
}
} // namespace

TEST (ParentBackdrop, AnOpaqueChildShowsWhatItsParentPaintsBehindIt)
{
    Parent parent;
    parent.setSize (200, 120);
    Child child;
    parent.addAndMakeVisible (child);

    for (const auto& bounds : { juce::Rectangle<int> (30, 20, 80, 50), juce::Rectangle<int> (100, 60, 90, 55) })
    {
        child.setBounds (bounds);
        for (const float scale : { 1.0f, 2.0f })
        {
            // The parent's own painting is clipped away under an opaque child: all of it comes from the backdrop.
            const auto withChild = parent.createComponentSnapshot (parent.getLocalBounds(), true, scale);
            // With the child hidden the parent paints the covered area itself, which gives the
            // reference picture.
            child.setVisible (false);
            const auto without = parent.createComponentSnapshot (parent.getLocalBounds(), true, scale);
            child.setVisible (true);
            EXPECT_LE (worstDifference (withChild, without), 3) << bounds.toString() << " at scale " << scale;
        }
    }

    // Without a parent there is nothing behind it.
    parent.removeChildComponent (&child);
    ParentBackdrop alone;
    // The first update reports a change; a second one with the same child and scale reports none.
    EXPECT_TRUE (alone.update (child, 1.0f));
    EXPECT_EQ (alone.getImage().getPixelAt (10, 10).getAlpha(), 0);
    EXPECT_FALSE (alone.update (child, 1.0f));
}
