#include "EditorTestSupport.h"

using namespace editortest;

namespace
{
/** A software renderer that notes the font of every glyph it draws. */
struct GlyphFontRecorder : juce::LowLevelGraphicsSoftwareRenderer
{
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        fonts.push_back (getFont());
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }

    std::vector<juce::Font> fonts;
};

/** The fonts a component and its children draw their text with, painted alone. */
std::vector<juce::Font> fontsDrawnBy (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (component.getWidth(), 1), juce::jmax (component.getHeight(), 1), true);
    GlyphFontRecorder recorder (image);
    juce::Graphics g (recorder);
    component.paintEntireComponent (g, false);
    return recorder.fonts;
}

juce::String describe (const juce::Font& f)
{
    return f.getTypefaceName() + " (" + f.getTypefacePtr()->getName() + ") " + juce::String (f.getHeight(), 2)
           + " px, kerning " + juce::String (f.getExtraKerningFactor(), 2) + (f.isBold() ? ", bold" : "");
}
} // namespace

// What each control draws its text with, read from the glyphs it paints: where a control sets its
// own font, that font wins over the look-and-feel's rule for labels.
TEST (EditorFonts, EachControlDrawsInItsOwnFont)
{
    QuarrickSpaceAudioProcessor processor;
    QuarrickSpaceAudioProcessorEditor editor (processor);
    const auto sans = juce::Font::getDefaultSansSerifFontName();
    const auto mono = juce::Font::getDefaultMonospacedFontName();

    // A label that sets no font of its own gets the monospaced read-out font, sized to it.
    juce::Label plain ({}, "-12.0");
    plain.setLookAndFeel (&editor.getLookAndFeel());
    plain.setSize (60, 20);

    struct Case
    {
        juce::String what;
        juce::Component* component;
        juce::String face;
        float height, kerning;
        bool bold;
    };
    std::vector<Case> cases {
        { "program box", childrenOfType<juce::ComboBox> (editor).at (0), sans, 0.42f * 30.0f, 0.08f, false },
        { "SAVE", &textButton (editor, "SAVE"), sans, 11.5f, 0.16f, true },
        // Body radius 24.3 for a 72-pixel knob.
        { "DRIVE value", &knob (editor, "DRIVE").getSlider(), mono, 0.44f * 24.3f, 0.01f, false },
        { "a label without a font", &plain, mono, 0.66f * 20.0f, 0.04f, false },
    };
    for (const auto* caption : { "MIX", "DRIVE", "WIDTH", "TIME", "F-BACK", "D-MIX", "LO-CUT", "HI-CUT", "SIZE", "DAMP", "PRE-DLY", "DUCK" })
        cases.push_back ({ juce::String (caption) + " caption", &knob (editor, caption).getCaptionLabel(), sans, 9.5f, 0.22f, false });

    for (const auto& c : cases)
    {
        const auto fonts = fontsDrawnBy (*c.component);
        ASSERT_FALSE (fonts.empty()) << c.what << " drew no text";
        for (const auto& f : fonts)
        {
            EXPECT_EQ (f.getTypefaceName(), c.face) << c.what << ": " << describe (f);
            EXPECT_NEAR (f.getHeight(), c.height, 0.01f) << c.what << ": " << describe (f);
            EXPECT_NEAR (f.getExtraKerningFactor(), c.kerning, 1.0e-4f) << c.what << ": " << describe (f);
            EXPECT_EQ (f.isBold(), c.bold) << c.what << ": " << describe (f);
        }
    }

    // The two faces are different typefaces on this machine, not one font under two names.
    EXPECT_NE (juce::Font (sans, 12.0f, 0).getTypefacePtr()->getName(), juce::Font (mono, 12.0f, 0).getTypefacePtr()->getName());
    plain.setLookAndFeel (nullptr);
}
