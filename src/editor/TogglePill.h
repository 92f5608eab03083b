#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** An on/off button drawn as a rounded pill that lights up in its own colour when on. */
class TogglePill : public juce::Button
{
public:
    explicit TogglePill (const juce::String& buttonText);

    void setPillColour (juce::Colour colour);
    juce::Colour getPillColour() const noexcept { return pillColour; }

    /** The area lit when on and the text height, for a pill of the given size. */
    static juce::Rectangle<float> litAreaFor (int width, int height);
    static float fontHeightFor (int height);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::String pillText;
    juce::Colour pillColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TogglePill)
};
