/*
 * Paints the editor into images and compares single pixels with the palette, both with switches
 * and knobs turned up and after they go back. Parameters are set through the processor, and the
 * next snapshot must already show them although no message loop runs in between. The sample points
 * are fixed window coordinates, so they depend on the layout and have to move with it.
 */
#include "EditorTestSupport.h"
#include "processor/ParameterIds.h"

using namespace editortest;
namespace ids = quarrick::ids;

namespace
{
// A failed write is reported without ending the test, so the colour checks still run.
juce::File writePng (const juce::Image& image, const juce::String& name)
{
    juce::File dir (QUARRICK_TEST_OUTPUT_DIR);
    dir.createDirectory();
    auto file = dir.getChildFile (name);
    file.deleteFile();

    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << file.getFullPathName();
    return file;
}

// The largest difference in a single channel, ignoring alpha. The channels are bytes that C++
// widens to int before subtracting, so a negative result does not wrap. The header band 0b0f15 and
// the chip 0e1218 are 3 apart, enough for a tolerance of 1 to tell them from each other.
int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

// Computes the expected colour of a translucent highlight: at 0.18 the result is 18 % top and 82 %
// base in each channel. withAlpha() replaces whatever alpha the top colour had.
juce::Colour over (juce::Colour base, juce::Colour top, float alpha)
{
    return base.overlaidWith (top.withAlpha (alpha));
}
} // namespace

// Renders the window as a host would show it and checks the colours that give it its identity.
// The picture is kept as build/test-output/editor.png.
TEST (EditorPicture, BrandAndPanelColoursWhereTheyBelong)
{
    QuarrickSpaceAudioProcessor processor;
    setPlain (processor, ids::drive, 1.0f);
    setPlain (processor, ids::ducking, 1.0f);
    setPlain (processor, ids::killDry, 1.0f);
    setPlain (processor, ids::pingPong, 1.0f);

    QuarrickSpaceAudioProcessorEditor editor (processor);
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 880);
    ASSERT_EQ (image.getHeight(), 580);
    writePng (image, "editor.png");

    struct Sample
    {
        const char* what;
        int x, y;
        juce::Colour expected;
        int tolerance;
    };

    // The arc points lie 28 pixels left of a knob's centre, at nine o'clock: DRIVE's face starts
    // at 164 and is 72 wide, so its centre is at x 200. The toggle points are written as origin
    // plus offset; 88 falls just inside the right half, which starts at 84, and 6 inside the left.
    // Tolerances are wider on arcs and gradient ends, where the pixel may be a blend.
    const std::vector<Sample> samples {
        { "window background", 8, 300, palette::windowBackground, 1 },
        { "window background below the header gradient", 860, 574, palette::windowBackground, 1 },
        { "header band", 400, 20, juce::Colour (0xff0b0f15), 1 },
        { "accent line, violet end", 16, 69, palette::accentAlt, 8 },
        { "accent line, cyan end", 863, 69, palette::accent, 8 },
        { "filter panel body", 20, 470, palette::surface, 1 },
        { "reverb panel body", 700, 470, palette::surface, 1 },
        { "amber DRIVE arc", 172, 389, palette::amber, 12 },
        { "violet DUCK arc", 792, 389, palette::accentAlt, 12 },
        { "lit KILL DRY pill", 481, 529, over (palette::well, palette::amber, 0.30f), 4 },
        { "PING-PONG highlight", 684 + 88, 156 + 14, over (juce::Colour (0xff06090e), palette::amber, 0.18f), 4 },
        { "SERIAL highlight", 684 + 6, 104 + 14, over (juce::Colour (0xff06090e), palette::accent, 0.18f), 4 },
        { "product chip body", 800, 31, juce::Colour (0xff0e1218), 1 },
    };

    for (const auto& s : samples)
    {
        const auto actual = image.getPixelAt (s.x, s.y);
        EXPECT_LE (channelDistance (actual, s.expected), s.tolerance)
            << s.what << " at (" << s.x << ", " << s.y << "): " << actual.toDisplayString (false)
            << " instead of " << s.expected.toDisplayString (false);
    }

    // The unlit pill and the left stereo half lose their colour when the switches go off.
    setPlain (processor, ids::killDry, 0.0f);
    setPlain (processor, ids::pingPong, 0.0f);
    const auto off = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    EXPECT_LE (channelDistance (off.getPixelAt (481, 529), palette::well), 2);
    EXPECT_LE (channelDistance (off.getPixelAt (684 + 88, 156 + 14), juce::Colour (0xff06090e)), 2);
}

TEST (EditorPicture, KnobArcFollowsTheValue)
{
    QuarrickSpaceAudioProcessor processor;
    QuarrickSpaceAudioProcessorEditor editor (processor);

    // DRIVE at 0 draws no arc at nine o'clock; at 50 % it does.
    const auto before = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    // Nothing has set DRIVE yet, so this picture depends on the value a new processor starts with.
    // It shows that the amber found below comes from the arc and not from the knob's face.
    EXPECT_GT (channelDistance (before.getPixelAt (172, 389), palette::amber), 60);

    setPlain (processor, ids::drive, 0.5f);
    const auto after = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    EXPECT_LE (channelDistance (after.getPixelAt (172, 389), palette::amber), 12);
}
