#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A two-option selector: a capsule split into halves, the selected half highlighted. */
class SegmentedToggle : public juce::Component
{
public:
    SegmentedToggle (const juce::String& leftOptionText, const juce::String& rightOptionText);

    /** Called after a click changed the selection, with true when the right option is now selected. */
    std::function<void (bool)> onChange;

    void setColours (juce::Colour leftHighlight, juce::Colour rightHighlight);
    /** Changes the selection without calling onChange (for values that come from elsewhere). */
    void setRightSelected (bool shouldSelectRight);
    bool isRightSelected() const noexcept { return rightSelected; }
    const juce::String& getLeftText() const noexcept { return leftText; }
    const juce::String& getRightText() const noexcept { return rightText; }

    /** The left and right segments for a component of the given size. */
    static std::pair<juce::Rectangle<float>, juce::Rectangle<float>> segmentsFor (int width, int height);
    static float fontHeightFor (int height);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    juce::String leftText;
    juce::String rightText;
    bool rightSelected = false;
    juce::Colour leftColour;
    juce::Colour rightColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentedToggle)
};
