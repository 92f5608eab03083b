#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's palette; other components quote these rather than repeating the numbers. */
namespace palette
{
inline const juce::Colour windowBackground { 0xff090b0f };
inline const juce::Colour well { 0xff05070a };
inline const juce::Colour surface { 0xff10141c };
inline const juce::Colour surfaceTop { 0xff141a24 };
inline const juce::Colour outline { 0xff1e2530 };
inline const juce::Colour sheen { 0xff2a3444 };
inline const juce::Colour accent { 0xff00d2ff };
inline const juce::Colour accentAlt { 0xff9d4edd };
inline const juce::Colour textPrimary { 0xffe8eef7 };
inline const juce::Colour textMuted { 0xff7c8798 };
inline const juce::Colour amber { 0xffff9f1c };
} // namespace palette

/** The default sans-serif face at the given height, style (Font::plain or Font::bold) and extra kerning. */
juce::Font uiFont (float height, float kerning, int styleFlags = juce::Font::plain);

/** The default monospaced face, plain, at the given height and extra kerning. */
juce::Font monoFont (float height, float kerning);

/** Width of a single line of text in the given font, in pixels. */
float textWidth (const juce::Font& font, const juce::String& text);

/** A recessed well with centred monospaced text, used for value read-outs. */
void drawValuePill (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, juce::Colour textColour);

/** A section panel: shaded top, 1-pixel outline and a sheen line under the top edge. */
void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius);

/** A centred caption with a thin rule to either side. */
void drawSectionHeader (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, float fontHeight);

/** Flat dark look with a cyan accent for every control of the editor. */
class QuarrickLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QuarrickLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    /** The label's own font when it set one; otherwise the monospaced read-out font, sized to the label. */
    juce::Font getLabelFont (juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuarrickLookAndFeel)
};
