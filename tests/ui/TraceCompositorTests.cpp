#include <gtest/gtest.h>
#include "ui/ScopeMaths.h"
#include "ui/TraceCompositor.h"

namespace scope = quarrick::scope;

namespace
{
constexpr int numBands = 256;
using Bands = std::array<float, numBands>;

const juce::Rectangle<float> plot { 32.0f, 4.0f, 604.0f, 143.0f };
const juce::Colour accent { 0xff00d2ff };
const juce::Colour blue { 0xff4fa8c8 };

/** The display's kind of layers; with a layer index, that layer alone (0 the fill, 1 ... the strokes). */
scope::TraceCompositor::Style style (int onlyLayer = -1)
{
    scope::TraceCompositor::Style s;
    s.filledTrace = 1;
    const float fillAlpha = onlyLayer < 1 ? 0.26f : 0.0f;
    s.fill = { accent.withAlpha (fillAlpha), plot.getX(), plot.getY(), accent.withAlpha (0.0f), plot.getX(), plot.getBottom(), false };
    const std::vector<scope::TraceCompositor::Stroke> strokes { { 0, 1.4f, blue.withAlpha (0.4f) }, { 1, 5.0f, accent.withAlpha (0.18f) }, { 1, 1.7f, accent }, { 0, 1.0f, blue.withAlpha (0.34f) } };
    for (size_t i = 0; i < strokes.size(); ++i)
        if (onlyLayer < 0 || onlyLayer == (int) i + 1)
            s.strokes.push_back (strokes[i]);
    return s;
}

juce::Image picture (int w, int h, bool opaque, juce::Colour colour, juce::Rectangle<int> band, juce::Colour bandColour)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    if (opaque)
        g.fillAll (colour);
    g.setColour (bandColour);
    g.fillRect (band);
    return image;
}

/** What the framework draws for the same style: its cubic paths, filled and stroked with curved joints and round caps. */
juce::Image reference (const juce::Image& below, const juce::Image& above, const std::vector<const float*>& traces, float scale,
                       const scope::TraceCompositor::Style& s)
{
    juce::Image image (juce::Image::ARGB, below.getWidth(), below.getHeight(), true);
    juce::Graphics g (image);
    g.drawImageAt (below, 0, 0);
    if (! traces.empty())
    {
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::scale (scale));
        auto area = scope::spectrumPath (traces[(size_t) s.filledTrace], numBands, plot);
        area.lineTo (plot.getRight(), plot.getBottom());
        area.lineTo (plot.getX(), plot.getBottom());
        area.closeSubPath();
        g.setGradientFill (s.fill);
        g.fillPath (area);
        for (const auto& stroke : s.strokes)
        {
            g.setColour (stroke.colour);
            g.strokePath (scope::spectrumPath (traces[(size_t) stroke.trace], numBands, plot),
                          { stroke.width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
        }
    }
    g.drawImageAt (above, 0, 0);
    return image;
}

/** Mean of each channel over a square of (2 radius + 1) pixels around every pixel (a separable box blur). */
std::vector<std::array<float, 4>> blurred (const juce::Image& image, int radius)
{
    const int w = image.getWidth(), h = image.getHeight();
    std::vector<std::array<float, 4>> pixels ((size_t) (w * h)), rows ((size_t) (w * h)), out ((size_t) (w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            pixels[(size_t) (y * w + x)] = { (float) c.getRed(), (float) c.getGreen(), (float) c.getBlue(), (float) c.getAlpha() };
        }
    const auto pass = [&] (const std::vector<std::array<float, 4>>& from, std::vector<std::array<float, 4>>& to, int dx, int dy) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                std::array<float, 4> sum {};
                int n = 0;
                for (int k = -radius; k <= radius; ++k)
                {
                    const int px = x + k * dx, py = y + k * dy;
                    if (px < 0 || py < 0 || px >= w || py >= h)
                        continue;
                    for (size_t c = 0; c < 4; ++c)
                        sum[c] += from[(size_t) (py * w + px)][c];
                    ++n;
                }
                for (size_t c = 0; c < 4; ++c)
                    to[(size_t) (y * w + x)][c] = sum[c] / (float) n;
            }
    };
    pass (pixels, rows, 1, 0);
    pass (rows, out, 0, 1);
    return out;
}

/** Differences that survive a small blur: a trace moved, lost or drawn in the wrong colour, not its anti-aliasing. */
float blurredWorst (const juce::Image& a, const juce::Image& b, int radius)
{
    const auto p = blurred (a, radius), q = blurred (b, radius);
    float worst = 0.0f;
    for (size_t i = 0; i < p.size(); ++i)
        for (size_t c = 0; c < 4; ++c)
            worst = std::max (worst, std::abs (p[i][c] - q[i][c]));
    return worst;
}

struct Difference
{
    double mean = 0.0;
    int worst = 0;
};

/** The sum of all channels but alpha. */
double light (const juce::Image& image)
{
    double sum = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            sum += c.getRed() + c.getGreen() + c.getBlue();
        }
    return sum;
}

Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    long sum = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int m = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                      std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
            d.worst = std::max (d.worst, m);
            sum += m;
        }
    d.mean = (double) sum / (double) (a.getWidth() * a.getHeight());
    return d;
}

Bands bands (const std::function<float (int)>& f)
{
    Bands b {};
    for (int i = 0; i < numBands; ++i)
        b[(size_t) i] = f (i);
    return b;
}
} // namespace

TEST (TraceCompositor, LooksLikeTheFrameworksStrokes)
{
    juce::Random random (3);
    struct Case
    {
        const char* what;
        Bands upper, lower;
    };
    const std::vector<Case> cases {
        { "flat", bands ([] (int) { return 0.5f; }), bands ([] (int) { return 0.3f; }) },
        { "on the floor and at the ceiling", bands ([] (int) { return 0.0f; }), bands ([] (int) { return 1.2f; }) },
        { "slopes", bands ([] (int i) { return (float) i / 255.0f; }), bands ([] (int i) { return 1.0f - (float) i / 300.0f; }) },
        { "steps", bands ([] (int i) { return (i / 32) % 2 == 0 ? 0.2f : 0.7f; }), bands ([] (int i) { return (float) ((i / 20) % 3) * 0.3f; }) },
        { "a lone spike", bands ([] (int i) { return i == 128 ? 0.9f : 0.1f; }), bands ([] (int i) { return i == 40 ? 0.95f : 0.05f; }) },
        { "noise", bands ([&] (int) { return 0.4f + 0.3f * random.nextFloat(); }), bands ([&] (int) { return 0.2f + 0.5f * random.nextFloat(); }) },
    };

    for (const float scale : { 1.0f, 2.0f })
    {
        const int w = juce::roundToInt (646 * scale), h = juce::roundToInt (162 * scale);
        const auto below = picture (w, h, true, juce::Colour (0xff080b10), { 0, 0, w, h / 3 }, juce::Colour (0xff0b1017));
        const auto above = picture (w, h, false, {}, { w / 4, 0, w / 3, h }, accent.withAlpha (0.055f));

        // Light added by the traces, over each renderer's own still picture (they round differently).
        const double stillLight = light (reference (below, above, {}, scale, {}));

        // All layers together, then (at one scale, to keep the test quick) each alone: a lost or dimmed layer
        // shows in its light.
        for (int layer = -1; layer <= (scale == 1.0f ? 4 : -1); ++layer)
        {
            scope::TraceCompositor compositor;
            compositor.prepare (below, above, plot, scale, style (layer));
            const double ownStillLight = light (compositor.getFrame());
            for (const auto& c : cases)
            {
                const float* traces[] = { c.upper.data(), c.lower.data() };
                compositor.compose (traces, 2, numBands);
                const auto ref = reference (below, above, { c.upper.data(), c.lower.data() }, scale, style (layer));
                const auto where = juce::String (c.what) + " at scale " + juce::String (scale) + ", layer " + juce::String (layer);

                // Edges are anti-aliased a little differently, and the framework flattens its cubics to within
                // about half a pixel where ours follow them exactly (sharp peaks differ most); no trace may move
                // by a pixel, lose its colour or its caps.
                EXPECT_LT (compare (compositor.getFrame(), ref).mean, 3.0) << where;
                EXPECT_LT (blurredWorst (compositor.getFrame(), ref, (int) scale), 48.0f) << where;
                // The framework's strokes add light where their outlines overlap themselves and its blending
                // truncates, so the light agrees to within a fifth (a lost layer gives 0, a halved alpha 0.5);
                // a layer that barely shows is left to the other two checks.
                const double drawn = light (compositor.getFrame()) - ownStillLight, expected = light (ref) - stillLight;
                if (expected > 0.5 * plot.getWidth() * plot.getHeight() * scale * scale)
                {
                    EXPECT_NEAR (drawn / expected, 1.0, 0.2) << where;
                }
            }
        }
    }
}

TEST (TraceCompositor, EachFrameIsWhatAFreshComposeDraws)
{
    // A frame puts back only what the one before it drew: a sequence must end exactly where a fresh start does.
    juce::Random random (11);
    const auto randomBands = [&] {
        const float level = random.nextFloat();
        return bands ([&] (int) { return level + 0.4f * (random.nextFloat() - 0.5f); });
    };

    for (const bool opaque : { true, false })
    {
        const auto below = picture (646, 162, opaque, juce::Colour (0xff080b10), { 10, 20, 300, 100 }, juce::Colour (0x8020a0ff));
        const auto above = picture (646, 162, false, {}, { 200, 0, 100, 162 }, juce::Colours::white.withAlpha (0.1f));
        scope::TraceCompositor running, fresh;
        running.prepare (below, above, plot, 1.0f, style());
        EXPECT_EQ (running.getFrame().getFormat(), opaque ? juce::Image::RGB : juce::Image::ARGB);

        juce::Image previous = running.getFrame().createCopy();
        for (int frame = 0; frame < 12; ++frame)
        {
            const auto upper = randomBands(), lower = frame == 6 ? bands ([] (int) { return 0.0f; }) : randomBands();
            const float* traces[] = { upper.data(), lower.data() };
            running.compose (traces, 2, numBands);

            // Every pixel that changed lies inside the reported area.
            const auto changed = running.getChangedArea();
            for (int y = 0; y < 162; ++y)
            {
                for (int x = 0; x < 646; ++x)
                {
                    if (running.getFrame().getPixelAt (x, y) != previous.getPixelAt (x, y))
                    {
                        ASSERT_TRUE (changed.contains (x, y)) << "frame " << frame << " at " << x << ", " << y;
                    }
                }
            }
            previous = running.getFrame().createCopy();

            fresh.prepare (below, above, plot, 1.0f, style());
            fresh.compose (traces, 2, numBands);
            EXPECT_EQ (compare (running.getFrame(), fresh.getFrame()).worst, 0) << "frame " << frame << (opaque ? ", opaque" : "");
        }
    }
}
