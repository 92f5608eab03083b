#include <gtest/gtest.h>
#include "processor/PluginProcessor.h"
#include "ui/DuckingMeter.h"
#include "ui/MasterMeters.h"

namespace
{
juce::Image renderWith (const std::function<void (juce::Graphics&)>& paint, int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

void runSine (QuarrickSpaceAudioProcessor& p, float amplitude, int blocks)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < 512; ++i)
        {
            const float s = amplitude * std::sin (0.0625f * (float) (b * 512 + i));
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s);
        }
        p.processBlock (buffer, midi);
    }
}

void paintComponent (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, std::max (c.getWidth(), 1), std::max (c.getHeight(), 1), true);
    juce::Graphics g (image);
    c.paint (g);
}
} // namespace

TEST (Meters, Ballistics)
{
    struct Case
    {
        float displayed, input, level, reductionDb;
    };
    const Case cases[] = {
        { 0.2f, 0.8f, 0.8f, 0.0f },   // level rises at once
        { 0.8f, 0.2f, 0.716f, 0.0f }, // falls by 0.86 toward the input
        { 0.5f, 0.5f, 0.5f, 0.0f },
        { 1.0f, 0.0f, 0.86f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (MasterMeters::nextDisplayLevel (c.displayed, c.input), c.level, 1.0e-6f);

    EXPECT_EQ (DuckingMeter::nextDisplayReductionDb (-3.0f, -6.0f), -6.0f); // more reduction shows at once
    EXPECT_NEAR (DuckingMeter::nextDisplayReductionDb (-6.0f, 0.0f), -4.92f, 1.0e-5f);
    EXPECT_NEAR (DuckingMeter::nextDisplayReductionDb (-6.0f, -2.0f), -5.28f, 1.0e-5f);
    // Two steps per 41 ms period (timer and paint) release by 0.82^2.
    const float period = DuckingMeter::nextDisplayReductionDb (DuckingMeter::nextDisplayReductionDb (-10.0f, 0.0f), 0.0f);
    EXPECT_NEAR (period, -6.724f, 1.0e-4f);
}

TEST (Meters, ReductionText)
{
    const std::pair<float, const char*> cases[] = {
        { 0.0f, "GR" },
        { -0.04f, "GR" },
        { -0.05f, "GR" },
        { -0.06f, "0dB" },
        { -6.4f, "-6dB" },
        { -6.6f, "-7dB" },
        { -17.9f, "-18dB" },
    };
    for (const auto& [db, text] : cases)
        EXPECT_EQ (DuckingMeter::reductionText (db), juce::String (text)) << db;
}

TEST (Meters, HotTipOnlyAboveTheThreshold)
{
    // 175 x 50, not mirrored: track from x 24, 151 wide; the tip is the last 2.5 pixels of the fill.
    const auto redAtTip = [] (float level, bool mirrored) {
        const auto image = renderWith ([&] (juce::Graphics& g) { MasterMeters::paintLevelBar (g, 175, 50, level, 0, mirrored); }, 175, 50);
        // A pixel fully inside the tip: the inner bar runs from the fill's start + 1 to its end - 1.
        const float fillW = level * 151.0f;
        const int x = mirrored ? (int) std::floor (152.0f - fillW) + 1 : (int) std::floor (24.0f + fillW - 1.0f - 2.5f) + 1;
        return image.getPixelAt (x, 25).getRed();
    };
    for (bool mirrored : { false, true })
    {
        EXPECT_LT (redAtTip (0.88f, mirrored), 120) << mirrored; // the input bar colour 4FA8C8 has red 79
        EXPECT_GT (redAtTip (0.885f, mirrored), 150) << mirrored;
        EXPECT_GT (redAtTip (1.0f, mirrored), 150) << mirrored;
    }
}

TEST (Meters, LevelBarShapes)
{
    const auto bar = [] (float level, bool mirrored, int w = 175, int h = 50) { return renderWith ([&] (juce::Graphics& g) { MasterMeters::paintLevelBar (g, w, h, level, 1, mirrored); }, w, h); };

    // Narrow or low meters draw nothing.
    EXPECT_TRUE (isBlank (bar (1.0f, false, 23, 50)));
    EXPECT_TRUE (isBlank (bar (1.0f, false, 175, 9)));
    EXPECT_FALSE (isBlank (bar (0.0f, false, 24, 10)));

    // A fill of 1.5 pixels or less leaves the empty track.
    EXPECT_TRUE (sameImage (bar (1.5f / 151.0f, false), bar (0.0f, false)));
    EXPECT_FALSE (sameImage (bar (3.0f / 151.0f, false), bar (0.0f, false)));

    // Half level: not mirrored the bar grows from the left, mirrored from the right, brightest at its tip.
    const auto left = bar (0.5f, false), right = bar (0.5f, true);
    EXPECT_GT (left.getPixelAt (40, 25).getBlue(), 60);
    EXPECT_LT (left.getPixelAt (160, 25).getBlue(), 30);
    EXPECT_LT (right.getPixelAt (15, 25).getBlue(), 30);
    EXPECT_GT (right.getPixelAt (140, 25).getBlue(), 60);
    EXPECT_GT (left.getPixelAt (95, 25).getBlue(), left.getPixelAt (30, 25).getBlue());
    EXPECT_GT (right.getPixelAt (80, 25).getBlue(), right.getPixelAt (145, 25).getBlue());

    // The caption sits on the bar's far side: left normally, right when mirrored.
    const auto captionPixels = [] (const juce::Image& image, int x0, int x1) {
        int n = 0;
        for (int y = 19; y < 31; ++y)
            for (int x = x0; x < x1; ++x)
                n += image.getPixelAt (x, y).getBrightness() > 0.3f ? 1 : 0;
        return n;
    };
    EXPECT_GT (captionPixels (left, 0, 22), 5);
    EXPECT_EQ (captionPixels (left, 153, 175), 0);
    EXPECT_GT (captionPixels (right, 153, 175), 5);
    EXPECT_EQ (captionPixels (right, 0, 22), 0);
}

TEST (Meters, LevelMeterFollowsTheDisplayAndStillSmoothsWhenNarrow)
{
    QuarrickSpaceAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    SpaceScope display (processor);
    MasterMeters input (display, 0), output (display, 1);
    input.setSize (175, 50);
    output.setSize (20, 50); // too narrow to draw, still smoothing

    runSine (processor, 1.0f, 4);
    display.analyseNewSamples();
    ASSERT_GT (display.getInputLevel(), 0.9f);
    paintComponent (input);
    paintComponent (output);
    EXPECT_EQ (input.getDisplayLevel(), display.getInputLevel());
    EXPECT_EQ (output.getDisplayLevel(), display.getOutputLevel());

    // Silence: the display's level drops to 0 and each paint keeps 86 % of the bar.
    runSine (processor, 0.0f, 4);
    display.analyseNewSamples();
    ASSERT_EQ (display.getInputLevel(), 0.0f);
    float expected = input.getDisplayLevel();
    for (int paints = 0; paints < 5; ++paints)
    {
        paintComponent (input);
        expected *= 0.86f;
        EXPECT_NEAR (input.getDisplayLevel(), expected, 1.0e-5f);
    }
    processor.releaseResources();
}

TEST (Meters, DuckingMeterShowsTheProcessorsReduction)
{
    QuarrickSpaceAudioProcessor processor;
    auto* ducking = processor.parameters.getParameter ("ducking");
    ducking->setValueNotifyingHost (1.0f);
    processor.prepareToPlay (48000.0, 512);
    runSine (processor, 0.9f, 40);
    const float reductionDb = processor.getDuckingReductionDb();
    ASSERT_LT (reductionDb, -1.0f);

    DuckingMeter meter (processor);
    meter.setSize (10, 14); // too narrow: no drawing and no step
    paintComponent (meter);
    EXPECT_EQ (meter.getDisplayReductionDb(), 0.0f);

    meter.setSize (168, 14);
    paintComponent (meter);
    EXPECT_EQ (meter.getDisplayReductionDb(), reductionDb);
    EXPECT_NE (DuckingMeter::reductionText (meter.getDisplayReductionDb()), "GR");

    // The bar spans 0 ... 18 dB from the left.
    const auto image = renderWith ([] (juce::Graphics& g) { DuckingMeter::paintReduction (g, 168, 14, -9.0f); }, 168, 14);
    EXPECT_GT (image.getPixelAt (70, 3).getRed(), 180);
    EXPECT_LT (image.getPixelAt (100, 3).getRed(), 40);
    EXPECT_TRUE (isBlank (renderWith ([] (juce::Graphics& g) { DuckingMeter::paintReduction (g, 11, 14, -9.0f); }, 11, 14)));
    processor.releaseResources();
}
