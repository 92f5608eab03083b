#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The desktop menu shows the Standalone's SVG icon: it must parse and draw inside its frame, with
// the accent colour where the sound source sits. The picture goes to test-output/program-icon.png.
TEST (ProgramIcon, DrawsItsSourceAndWavesInsideTheFrame)
{
    const auto svgFile = juce::File (QUARRICK_SOURCE_DIR).getChildFile ("src/standalone/quarrick-space.svg");
    auto drawable = juce::Drawable::createFromImageFile (svgFile);
    ASSERT_NE (drawable, nullptr) << svgFile.getFullPathName();

    juce::Image image (juce::Image::ARGB, 128, 128, true);
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, { 0.0f, 0.0f, 128.0f, 128.0f }, juce::RectanglePlacement::centred, 1.0f);
    }
    const auto out = juce::File (QUARRICK_TEST_OUTPUT_DIR).getChildFile ("program-icon.png");
    out.getParentDirectory().createDirectory();
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat().writeImageToStream (image, stream);

    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0) << "the corners stay transparent";
    EXPECT_EQ (image.getPixelAt (40, 64).getARGB(), 0xff00d2ffu) << "the source";
    EXPECT_EQ (image.getPixelAt (100, 100).getARGB(), 0xff10141cu) << "the frame's fill";
    // The inner wave crosses the line through the source at x = 62.
    const auto wave = image.getPixelAt (62, 64);
    EXPECT_GT (wave.getAlpha(), 200);
    EXPECT_GT (wave.getBlue(), 150);
}
