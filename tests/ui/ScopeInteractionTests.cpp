#include <gtest/gtest.h>
#include "processor/PluginProcessor.h"
#include "ui/SpaceScope.h"

namespace scope = quarrick::scope;

namespace
{
/** Records what a host would see of parameter changes and gestures. */
struct HostRecorder : juce::AudioProcessorListener
{
    struct Event
    {
        char kind; // 'b' begin, 'v' value, 'e' end
        int index;
        float value;
    };
    std::vector<Event> events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { events.push_back ({ 'v', index, value }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ({ 'b', index, 0.0f }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ({ 'e', index, 0.0f }); }

    std::string kinds() const
    {
        std::string s;
        for (const auto& e : events)
            s += e.kind;
        return s;
    }
};

juce::MouseEvent mouseAt (SpaceScope& c, float x, float y, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), { x, y }, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, { x, y }, now, clicks, false };
}

int indexOf (QuarrickSpaceAudioProcessor& p, const char* id)
{
    return p.parameters.getParameter (id)->getParameterIndex();
}

float plain (QuarrickSpaceAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

struct ScopeFixture : ::testing::Test
{
    ScopeFixture()
    {
        display.setSize (646, 162); // the editor's display: W = 610, plot x 32 ... 642
        processor.addListener (&host);
    }
    ~ScopeFixture() override { processor.removeListener (&host); }

    QuarrickSpaceAudioProcessor processor;
    SpaceScope display { processor };
    HostRecorder host;
};
} // namespace

TEST_F (ScopeFixture, DragSetsTheSnappedFrequencyInsideOneGesture)
{
    const int lowIndex = indexOf (processor, "lowcut");

    display.mouseDown (mouseAt (display, 38.0f, 80.0f)); // the low handle at its default, 20 Hz
    EXPECT_EQ (display.getDragTarget(), scope::lowCut);
    for (float x : { 60.0f, 120.0f, 200.0f })
        display.mouseDrag (mouseAt (display, x, 300.0f)); // y does not matter, even outside
    display.mouseUp (mouseAt (display, 200.0f, 300.0f));
    EXPECT_EQ (display.getDragTarget(), scope::none);

    ASSERT_FALSE (host.events.empty());
    const auto kinds = host.kinds();
    EXPECT_EQ (kinds.front(), 'b');
    EXPECT_EQ (kinds.back(), 'e');
    EXPECT_EQ (std::count (kinds.begin(), kinds.end(), 'b'), 1);
    EXPECT_EQ (std::count (kinds.begin(), kinds.end(), 'e'), 1);
    for (const auto& e : host.events)
        EXPECT_EQ (e.index, lowIndex);

    const float expected = scope::xToFrequency (200.0f, 610.0f);
    const float actual = plain (processor, "lowcut");
    EXPECT_NEAR (actual, expected, 0.051f);
    EXPECT_NEAR (actual * 10.0f, std::round (actual * 10.0f), 1.0e-3f); // on the 0.1 Hz grid
    EXPECT_EQ (plain (processor, "highcut"), 20000.0f);
}

TEST_F (ScopeFixture, DragsClampToTheParameterRanges)
{
    display.mouseDown (mouseAt (display, 38.0f, 80.0f));
    display.mouseDrag (mouseAt (display, 2000.0f, 80.0f)); // far past the right end
    EXPECT_EQ (plain (processor, "lowcut"), 1000.0f);
    display.mouseDrag (mouseAt (display, -500.0f, 80.0f));
    EXPECT_EQ (plain (processor, "lowcut"), 20.0f);
    display.mouseUp (mouseAt (display, -500.0f, 80.0f));

    // A click right of the middle grabs the high cut even below 1 kHz, where its range stops it.
    display.mouseDown (mouseAt (display, 340.0f, 80.0f));
    EXPECT_EQ (display.getDragTarget(), scope::highCut);
    EXPECT_EQ (plain (processor, "highcut"), 1000.0f);
    display.mouseDrag (mouseAt (display, 560.0f, 80.0f));
    const float hz = plain (processor, "highcut");
    EXPECT_NEAR (hz, scope::xToFrequency (560.0f, 610.0f), 0.51f);
    EXPECT_EQ (hz, std::round (hz)); // 1 Hz steps
    display.mouseUp (mouseAt (display, 560.0f, 80.0f));
}

TEST_F (ScopeFixture, ClicksOutsideThePlotAndHandlesChangeNothing)
{
    for (const auto p : { juce::Point<float> { 10.0f, 80.0f }, juce::Point<float> { 300.0f, 155.0f } })
    {
        display.mouseDown (mouseAt (display, p.x, p.y));
        EXPECT_EQ (display.getDragTarget(), scope::none);
        display.mouseDrag (mouseAt (display, 400.0f, 80.0f));
        display.mouseUp (mouseAt (display, 400.0f, 80.0f));
    }
    EXPECT_TRUE (host.events.empty());
    EXPECT_EQ (plain (processor, "lowcut"), 20.0f);
    EXPECT_EQ (plain (processor, "highcut"), 20000.0f);
}

TEST_F (ScopeFixture, DoubleClickOnAHandleResetsItToItsDefault)
{
    auto* highCut = processor.parameters.getParameter ("highcut");
    highCut->setValueNotifyingHost (highCut->convertTo0to1 (5000.0f));
    const float x = scope::frequencyToX (5000.0f, 610.0f);
    host.events.clear();

    // The framework's order for a double-click: down, up, down, double-click, up.
    display.mouseDown (mouseAt (display, x, 80.0f));
    display.mouseUp (mouseAt (display, x, 80.0f));
    display.mouseDown (mouseAt (display, x, 80.0f, 2));
    display.mouseDoubleClick (mouseAt (display, x, 80.0f, 2));
    display.mouseUp (mouseAt (display, x, 80.0f, 2));

    EXPECT_EQ (plain (processor, "highcut"), 20000.0f);
    const auto kinds = host.kinds();
    // Reset: begin, default, end inside the gesture opened by the second press.
    ASSERT_GE (kinds.size(), 5u);
    EXPECT_EQ (kinds.substr (kinds.size() - 4), "bvee");
    EXPECT_FLOAT_EQ (host.events[host.events.size() - 3].value, highCut->getDefaultValue());

    // Away from both handles a double-click does nothing of its own.
    host.events.clear();
    display.mouseDoubleClick (mouseAt (display, 300.0f, 80.0f, 2));
    EXPECT_TRUE (host.events.empty());
}

TEST_F (ScopeFixture, HoverHighlightsAHandleWithAResizeCursor)
{
    display.mouseMove (mouseAt (display, 300.0f, 80.0f));
    EXPECT_EQ (display.getHoverTarget(), scope::none);
    EXPECT_EQ (display.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    display.mouseMove (mouseAt (display, 630.0f, 80.0f));
    EXPECT_EQ (display.getHoverTarget(), scope::highCut);
    EXPECT_EQ (display.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));

    display.mouseMove (mouseAt (display, 40.0f, 80.0f));
    EXPECT_EQ (display.getHoverTarget(), scope::lowCut);
    EXPECT_TRUE (host.events.empty());
}

TEST (SpaceScopePaint, SizesThatDrawNothingOrOnlyTheBody)
{
    QuarrickSpaceAudioProcessor processor;
    SpaceScope display (processor);

    const auto render = [&] (int w, int h) {
        display.setSize (w, h);
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        display.paint (g);
        return image;
    };
    const auto isBlank = [] (const juce::Image& image) {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;
        return true;
    };

    EXPECT_TRUE (isBlank (render (39, 100)));
    EXPECT_TRUE (isBlank (render (200, 29)));

    // A plot narrower than 40 pixels (w = 76 gives 34): only the dark body, no grid, traces, curve or text.
    const auto bodyOnly = render (76, 100);
    EXPECT_FALSE (isBlank (bodyOnly));
    float brightestInside = 0.0f;
    for (int y = 3; y < 97; ++y)
        for (int x = 3; x < 73; ++x)
            brightestInside = std::max (brightestInside, bodyOnly.getPixelAt (x, y).getBrightness());
    EXPECT_LT (brightestInside, 0.1f);

    const auto full = render (646, 162);
    // The full display draws the curve near the top of the plot at the defaults (0 dB at 72/84 of the height).
    const int curveY = juce::roundToInt (4.0f + 143.0f * 12.0f / 84.0f);
    float brightest = 0.0f;
    for (int y = curveY - 2; y <= curveY + 2; ++y)
        brightest = std::max (brightest, full.getPixelAt (300, y).getBrightness());
    EXPECT_GT (brightest, 0.4f);
}

TEST (SpaceScopePaint, CachedLayersLookLikeDirectPainting)
{
    QuarrickSpaceAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    SpaceScope display (processor);
    display.setSize (646, 162);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (5);
    const auto feed = [&] {
        for (int b = 0; b < 4; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
            processor.processBlock (buffer, midi);
        }
        display.analyseNewSamples();
    };

    // The traces are composed with their own anti-aliasing, not the framework's strokes: their edges may
    // differ by a few levels, and a fraction of a pixel where a cubic turns sharply. Everything else (the
    // still layers) must match as before.
    struct Difference
    {
        int stillWorst = 0;   // outside the plot and the strokes' reach
        double overall = 0.0; // mean over all pixels, levels
        double over8 = 0.0;   // share of pixels off by more than 8 levels
        double over32 = 0.0;  // ... by more than 32
    };
    const auto compare = [&] (float scale) {
        const int w = juce::roundToInt ((float) display.getWidth() * scale), h = juce::roundToInt ((float) display.getHeight() * scale);
        juce::Image cached (juce::Image::ARGB, w, h, true), direct (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (cached);
            g.addTransform (juce::AffineTransform::scale (scale));
            display.paint (g);
        }
        {
            juce::Graphics g (direct);
            g.addTransform (juce::AffineTransform::scale (scale));
            display.paintWithoutCache (g);
        }
        const auto plot = scope::Geometry::forSize (display.getWidth(), display.getHeight()).plotArea().expanded (4.0f) * scale;
        Difference d;
        long sum = 0, over8 = 0, over32 = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto a = cached.getPixelAt (x, y), b = direct.getPixelAt (x, y);
                const int m = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                          std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
                if (! plot.contains ((float) x + 0.5f, (float) y + 0.5f))
                    d.stillWorst = std::max (d.stillWorst, m);
                sum += m;
                over8 += m > 8;
                over32 += m > 32;
            }
        const auto n = (double) (w * h);
        d.overall = (double) sum / n;
        d.over8 = (double) over8 / n;
        d.over32 = (double) over32 / n;
        return d;
    };
    const auto expectAlike = [&] (float scale, const char* what) {
        const auto d = compare (scale);
        // At a fractional scale the cached images are resampled onto the screen's pixels.
        EXPECT_LE (d.stillWorst, scale == std::round (scale) ? 3 : 8) << what;
        EXPECT_LT (d.overall, 1.5) << what;
        EXPECT_LT (d.over8, 0.01) << what;
        EXPECT_LT (d.over32, 0.0005) << what;
    };

    // Layers are rebuilt when the cut-offs, the hover state, the size or the pixel scale change.
    feed();
    expectAlike (1.0f, "running");
    auto* lowCut = processor.parameters.getParameter ("lowcut");
    lowCut->setValueNotifyingHost (lowCut->convertTo0to1 (300.0f));
    feed();
    expectAlike (1.0f, "low cut moved");
    display.mouseMove (mouseAt (display, scope::frequencyToX (300.0f, 610.0f), 60.0f));
    EXPECT_EQ (display.getHoverTarget(), scope::lowCut);
    expectAlike (1.0f, "hovered");
    expectAlike (2.0f, "hovered, twice the pixels");
    expectAlike (1.5f, "hovered, one and a half times the pixels");
    display.setSize (400, 120);
    expectAlike (1.0f, "smaller");

    // A display showing silence draws the same as the framework (traces flat on the floor).
    for (int i = 0; i < 400; ++i)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        if (i % 4 == 0)
            display.analyseNewSamples();
    }
    expectAlike (1.0f, "silent");
    processor.releaseResources();
}
