/*
 * Builds a rotary slider tied to one parameter and lays it out under or beside its caption. Slider
 * moves, including those the attachment makes for parameter changes, end in updateValueText(),
 * which formats the parameter's text and leaves it in a slider property for drawing. If the
 * parameter ID is not found, the slider stays unbound and the text empty. The parameter is held by
 * plain pointer, so the processor must outlive the knob.
 */
#include "KnobWithCaption.h"
#include "processor/PluginProcessor.h"
#include "ui/QuarrickLookAndFeel.h"

KnobWithCaption::KnobWithCaption (QuarrickSpaceAudioProcessor& processor, const juce::String& parameterId,
                                  const juce::String& captionText)
    : caption (captionText)
{
    parameter = processor.parameters.getParameter (parameterId);

    addAndMakeVisible (slider);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    slider.setWantsKeyboardFocus (false);

    if (parameter != nullptr)
    {
        const auto& range = parameter->getNormalisableRange();
        // The parameter stores its default as 0 to 1, but the slider works in plain units, so it
        // is converted and snapped to a legal step.
        const auto defaultPlain = range.snapToLegalValue (
            range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue())));

        slider.setDoubleClickReturnValue (true, (double) defaultPlain, juce::ModifierKeys::altModifier);
        sliderAttachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider, nullptr);
    }

    addAndMakeVisible (captionLabel);
    captionLabel.setText (caption, juce::dontSendNotification);
    captionLabel.setJustificationType (juce::Justification::centred);
    captionLabel.setInterceptsMouseClicks (false, false);
    captionLabel.setFont (uiFont (9.5f, 0.22f, juce::Font::plain));
    captionLabel.setColour (juce::Label::textColourId, juce::Colour (0xff98a1ae));

    addAndMakeVisible (valueLabel);
    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setInterceptsMouseClicks (false, false);
    valueLabel.setFont (monoFont (10.5f, 0.04f));
    valueLabel.setColour (juce::Label::textColourId, palette::accent);
    valueLabel.getProperties().set ("pill", true);

    slider.onValueChange = [this] { updateValueText(); };
    // The attachment set the slider's first value before onValueChange existed, so the first text
    // has to be fetched by hand.
    updateValueText();
}

KnobWithCaption::~KnobWithCaption() = default;

void KnobWithCaption::setAccentColour (juce::Colour colour)
{
    slider.setColour (juce::Slider::rotarySliderFillColourId, colour);
    valueLabel.setColour (juce::Label::textColourId, colour);
    slider.repaint();
    valueLabel.repaint();
}

void KnobWithCaption::setKnobSize (int newKnobSize)
{
    knobSize = newKnobSize;
    // The bounds have not changed, so JUCE would not lay the knob out again by itself.
    resized();
}

void KnobWithCaption::setInlineLayout()
{
    inlineLayout = true;
    resized();
}

juce::String KnobWithCaption::tidyValueText (const juce::String& text)
{
    if (! (text.contains (".") && text.contains ("Hz")))
        return text;

    // Splits at the first k or H: "20.0 kHz" gives the number "20.0", which shrinks to "20." and
    // then "20", and comes back as "20 kHz".
    const auto i = text.indexOfAnyOf ("kH");
    auto number = (i > 0 ? text.substring (0, i) : text).trim();

    if (! number.contains ("."))
        return text;

    // The check for a point above keeps this from eating the zeros of a whole number such as 100.
    while (number.endsWith ("0"))
        number = number.dropLastCharacters (1);

    if (number.endsWith ("."))
        number = number.dropLastCharacters (1);

    return i > 0 ? number + " " + text.substring (i).trim() : number;
}

void KnobWithCaption::updateValueText()
{
    if (parameter == nullptr)
        return;

    const auto text = tidyValueText (parameter->getText (parameter->getValue(), 8));

    valueLabel.setText (text, juce::dontSendNotification);
    slider.getProperties().set ("valueText", text);
    slider.repaint();
}

void KnobWithCaption::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (w <= 0 || h <= 0)
        return;

    // The label only holds the text and colour; the slider's property carries what is shown.
    valueLabel.setVisible (false);

    if (! inlineLayout)
    {
        captionLabel.setJustificationType (juce::Justification::centred);

        // Leaves 18 pixels for the caption (14) and gap (4), but never goes below 36; knobSize can
        // only shrink the result.
        auto d = juce::jmax (juce::jmin (h - 18, w), 36);

        if (knobSize > 0 && knobSize < d)
            d = knobSize;

        const auto cw = juce::jmin (d, w);
        const auto cx = (w - cw) / 2;
        const auto gh = juce::jmin (d + 18, h);
        const auto gy = (h - gh) / 2;
        const auto ch = juce::jmin (gh, 14);
        captionLabel.setBounds (cx, gy, cw, ch);

        const auto gap = juce::jmin (gh - ch, 4);
        // In a 76 x 192 slot with knobSize 72, the 90-pixel stack starts at y 51 and the slider at
        // y 69.
        slider.setBounds (cx + (cw - d) / 2, gy + ch + gap + (gh - ch - gap - d) / 2, d, d);
        return;
    }

    const auto d = juce::jmin (knobSize > 0 ? knobSize : h, h);
    // The 44 extra pixels are a gap of 8 and a caption of 36; the group is centred as one block.
    const auto gw = juce::jmin (d + 44, w);
    const auto lx = (w - gw) / 2;
    const auto kw = juce::jmin (gw, d);
    slider.setBounds (lx + (kw - d) / 2, (h - d) / 2, d, d);

    const auto gap = juce::jmin (gw - kw, 8);
    captionLabel.setJustificationType (juce::Justification::centredLeft);
    captionLabel.setBounds (lx + kw + gap, (h - 18) / 2, gw - kw - gap, 18);
}
