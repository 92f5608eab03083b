/*
 * Pins down the pure functions behind the scope display: frequency labels, filter response, the
 * mapping between pixels and frequencies, mouse targets and the spectrum curve. Most checks run
 * tables of inputs against fixed numbers worked out for a 646 by 162 display. The last two tie the
 * curve's two forms together: the path must pass through every clamped value, and the sampled
 * curve must then follow that path.
 */
#include <gtest/gtest.h>
#include "ui/ScopeMaths.h"

namespace scope = quarrick::scope;

TEST (ScopeMaths, FrequencyText)
{
    // The rows sit on both sides of each change of format: whole hertz below 1000, one decimal of
    // a kilohertz below 10000, then as many decimals as the value needs. The choice goes by the
    // unrounded value, so 9999 still takes the one-decimal form and reads "10.0 kHz", while 10000
    // reads "10 kHz".
    const std::pair<float, const char*> cases[] = {
        { 20.0f, "20 Hz" },
        { 120.0f, "120 Hz" },
        { 999.4f, "999 Hz" },
        { 1000.0f, "1.0 kHz" },
        { 2500.0f, "2.5 kHz" },
        { 9999.0f, "10.0 kHz" },
        { 10000.0f, "10 kHz" },
        { 12345.0f, "12.345 kHz" },
        { 20000.0f, "20 kHz" },
    };
    for (const auto& [hz, text] : cases)
        EXPECT_EQ (scope::frequencyText (hz), juce::String (text)) << hz;
}

TEST (ScopeMaths, CutResponseIsASecondOrderButterworth)
{
    struct Case
    {
        bool highPass;
        float cutoffHz, hz, db;
    };
    // The expected levels follow -10 log10 (1 + r^4), where r is hz / cutoff for the low-pass and
    // cutoff / hz for the high-pass. For the high-pass at 1000 Hz heard at 20 Hz, r is 50 and the
    // result is -67.96 dB. At 5 Hz, r is 200 and the formula gives about -92 dB, so the floor of
    // -72 takes over; it also covers 0 Hz, where r has no finite value.
    const Case cases[] = {
        { false, 1000.0f, 1000.0f, -3.0103f }, // -3 dB at the corner, both kinds
        { true, 1000.0f, 1000.0f, -3.0103f },
        { false, 1000.0f, 2000.0f, -12.3045f }, // 1 / sqrt (17) an octave past the corner
        { true, 1000.0f, 500.0f, -12.3045f },
        { false, 1000.0f, 20.0f, 0.0f }, // flat far inside the pass band
        { true, 20.0f, 20000.0f, 0.0f },
        { false, 1000.0f, 20000.0f, -52.0412f }, // 12 dB per octave
        { true, 1000.0f, 20.0f, -67.9588f },
        { true, 1000.0f, 5.0f, -72.0f }, // floored
        { true, 1000.0f, 0.0f, -72.0f },
        { false, 0.0f, 1.0f, -3.0103f }, // a cut-off below 1 Hz counts as 1 Hz
    };
    for (const auto& c : cases)
        EXPECT_NEAR (scope::cutResponseDb (c.highPass, c.cutoffHz, c.hz), c.db, 0.01f)
            << (c.highPass ? "high-pass " : "low-pass ") << c.cutoffHz << " Hz at " << c.hz << " Hz";
}

TEST (ScopeMaths, GeometryAndAxis)
{
    // The editor's display area.
    const auto g = scope::Geometry::forSize (646, 162);
    // The margins take 36 pixels from the width and 19 from the height: 646 - 36 = 610 and 162 -
    // 19 = 143. The drawn plot is 6 pixels narrower than the width used for the mouse.
    EXPECT_EQ (g.interactionWidth, 610.0f);
    EXPECT_EQ (g.plotWidth, 604.0f);
    EXPECT_EQ (g.interactionHeight, 143.0f);
    EXPECT_EQ (g.plotHeight, 143.0f);
    EXPECT_EQ (g.plotArea(), juce::Rectangle<float> (32.0f, 4.0f, 604.0f, 143.0f));

    // A component smaller than its margins gets zero sizes, not negative ones.
    const auto tiny = scope::Geometry::forSize (3, 2);
    EXPECT_EQ (tiny.interactionWidth, 0.0f);
    EXPECT_EQ (tiny.plotWidth, 0.0f);
    EXPECT_EQ (tiny.plotHeight, 0.0f);

    EXPECT_EQ (scope::frequencyToPosition (20.0f), 0.0f);
    EXPECT_EQ (scope::frequencyToPosition (5.0f), 0.0f);
    // The axis is logarithmic, so its middle is the geometric mean of the ends: sqrt (20 * 20000)
    // = 632.456 Hz. Frequencies beyond either end stick to 0 or 1.
    EXPECT_NEAR (scope::frequencyToPosition (632.456f), 0.5f, 1.0e-5f);
    EXPECT_NEAR (scope::frequencyToPosition (20000.0f), 1.0f, 1.0e-6f);
    EXPECT_EQ (scope::frequencyToPosition (40000.0f), 1.0f);

    for (float hz : { 20.0f, 55.0f, 440.0f, 1000.0f, 7000.0f, 19999.0f })
        EXPECT_NEAR (scope::xToFrequency (scope::frequencyToX (hz, 610.0f), 610.0f), hz, hz * 1.0e-4f);
    // Positions far outside the plot give the end frequencies, so a drag may leave the component.
    EXPECT_EQ (scope::xToFrequency (-100.0f, 610.0f), 20.0f);
    EXPECT_NEAR (scope::xToFrequency (5000.0f, 610.0f), 20000.0f, 0.01f);

    // The curve's scale: 0 dB at 72/84 of the height from the top, -72 dB at the bottom.
    EXPECT_NEAR (scope::responseY (20.0f, 20000.0f, 632.0f, 84.0f), 4.0f + 12.0f, 0.05f);
    // At a height of 84 one pixel is one decibel. The flat curve lies 12 pixels below the top edge
    // at y = 4, and the floor of -72 dB lies at 4 + 84 = 88.
    EXPECT_NEAR (scope::responseY (1000.0f, 1000.0f, 5.0f, 84.0f), 4.0f + 84.0f, 1.0e-3f);
    // The level scale has no 12 dB of headroom, unlike the response curve: 0 dB is the top edge
    // itself, and -72 dB at a height of 72 is 4 + 72 = 76.
    EXPECT_EQ (scope::levelY (-72.0f, 72.0f), 76.0f);
    EXPECT_EQ (scope::levelY (0.0f, 72.0f), 4.0f);
}

TEST (ScopeMaths, HandleZonesAndPressTargets)
{
    const auto g = scope::Geometry::forSize (646, 162);     // W = 610, H = 143: plot x 32 ... 642, y 4 ... 147
    const auto narrow = scope::Geometry::forSize (70, 162); // W = 34: no handle zones

    struct Case
    {
        const char* what;
        scope::Geometry geometry;
        float lowHz, highHz, x, y;
        scope::Target handle, press;
    };
    const float x1k = scope::frequencyToX (1000.0f, 610.0f);
    // The middle that splits the plot is 32 + 610 / 2 = 337 for the wide display and 32 + 34 / 2 =
    // 49 for the narrow one, so x = 40 and x = 60 fall on different sides there.
    const Case cases[] = {
        { "low handle at the far left", g, 20.0f, 20000.0f, 38.0f, 80.0f, scope::lowCut, scope::lowCut },
        { "edge of the low zone", g, 20.0f, 20000.0f, 56.0f, 80.0f, scope::lowCut, scope::lowCut },
        { "just outside the low zone", g, 20.0f, 20000.0f, 56.5f, 80.0f, scope::none, scope::lowCut },
        { "high handle at the far right", g, 20.0f, 20000.0f, 636.0f, 80.0f, scope::highCut, scope::highCut },
        { "right of the plot, in the high zone", g, 20.0f, 20000.0f, 650.0f, 80.0f, scope::highCut, scope::highCut },
        { "plot left of the middle", g, 20.0f, 20000.0f, 200.0f, 80.0f, scope::none, scope::lowCut },
        { "plot right of the middle", g, 20.0f, 20000.0f, 400.0f, 80.0f, scope::none, scope::highCut },
        { "exact middle goes right", g, 20.0f, 20000.0f, 337.0f, 80.0f, scope::none, scope::highCut },
        { "label gutter", g, 20.0f, 20000.0f, 10.0f, 80.0f, scope::none, scope::none },
        { "below the plot", g, 20.0f, 20000.0f, 300.0f, 150.0f, scope::none, scope::none },
        { "above the plot", g, 20.0f, 20000.0f, 300.0f, 3.0f, scope::none, scope::none },
        { "handle zone spans the whole height", g, 20.0f, 20000.0f, 40.0f, 158.0f, scope::lowCut, scope::lowCut },
        { "coinciding handles: the low cut wins", g, 1000.0f, 1000.0f, x1k, 80.0f, scope::lowCut, scope::lowCut },
        { "moved low handle", g, 1000.0f, 20000.0f, x1k + 10.0f, 80.0f, scope::lowCut, scope::lowCut },
        { "narrow: no zones, left half", narrow, 20.0f, 20000.0f, 40.0f, 80.0f, scope::none, scope::lowCut },
        { "narrow: no zones, right half", narrow, 20.0f, 20000.0f, 60.0f, 80.0f, scope::none, scope::highCut },
    };
    for (const auto& c : cases)
    {
        // The handle lookup takes no y, which is why a zone reaches above and below the plot. A
        // press tries the handles first and falls back to the nearer half only inside the plot, so
        // the two results differ just where no handle is hit.
        EXPECT_EQ (scope::handleAt (c.x, c.geometry.interactionWidth, c.lowHz, c.highHz), c.handle) << c.what;
        EXPECT_EQ (scope::pressTarget ({ c.x, c.y }, c.geometry, c.lowHz, c.highHz), c.press) << c.what;
    }

    // Two handles 20 pixels apart: each side of the midpoint picks its own, a point nearer the high one too.
    const float xL = scope::frequencyToX (2000.0f, 610.0f);
    // Going through pixels places the high handle 20 pixels from the low one, so the midpoint is
    // at xL + 10 and the two probes lie one pixel to either side of it.
    const float highHz = scope::xToFrequency (xL + 20.0f, 610.0f);
    EXPECT_EQ (scope::handleAt (xL + 9.0f, 610.0f, 2000.0f, highHz), scope::lowCut);
    EXPECT_EQ (scope::handleAt (xL + 11.0f, 610.0f, 2000.0f, highHz), scope::highCut);
}

TEST (ScopeMaths, SpectrumPathPassesThroughEveryValue)
{
    std::array<float, 256> values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = 0.5f + 0.5f * std::sin ((float) i * 0.1f);
    values[10] = 2.0f;  // clamped to the top
    values[11] = -1.0f; // clamped to the bottom

    // A width of 510 spread over 255 gaps puts neighbouring values exactly 2 pixels apart.
    const juce::Rectangle<float> area (32.0f, 4.0f, 510.0f, 100.0f);
    const auto path = scope::spectrumPath (values.data(), 256, area);

    juce::Path::Iterator it (path);
    int index = 0;
    while (it.next())
    {
        // A cubic ends at its third point, while the opening element has only its first; either
        // way this is where the curve meets a value.
        const float x = it.elementType == juce::Path::Iterator::startNewSubPath ? it.x1 : it.x3;
        const float y = it.elementType == juce::Path::Iterator::startNewSubPath ? it.y1 : it.y3;
        ASSERT_LT (index, 256);
        EXPECT_NEAR (x, 32.0f + (float) index * 2.0f, 1.0e-3f);
        EXPECT_NEAR (y, 104.0f - 100.0f * juce::jlimit (0.0f, 1.0f, values[(size_t) index]), 1.0e-3f);
        ++index;
    }
    EXPECT_EQ (index, 256);
    // A single value has no neighbour to join, so no path is made.
    EXPECT_TRUE (scope::spectrumPath (values.data(), 1, area).isEmpty());
}

TEST (ScopeMaths, SampledCurveIsThePathsCurve)
{
    std::array<float, 256> values {};
    juce::Random random (9);
    for (auto& v : values)
        v = random.nextFloat() * 1.2f - 0.1f; // some beyond the clamp at either end
    const juce::Rectangle<float> area (32.0f, 4.0f, 604.0f, 143.0f);
    const auto path = scope::spectrumPath (values.data(), 256, area);

    // At each segment's ends and middle, the sampled curve is the path's cubic (to a hundredth of a pixel).
    juce::Path::Iterator it (path);
    juce::Point<float> start;
    int segments = 0;
    while (it.next())
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
        {
            start = { it.x1, it.y1 };
            continue;
        }
        ASSERT_EQ (it.elementType, juce::Path::Iterator::cubicTo);
        // A cubic at its halfway parameter weighs its four points 1/8, 3/8, 3/8 and 1/8. Both
        // coordinates are worked out this way because the sampler is asked by x, not by the
        // curve's parameter.
        const float midX = 0.125f * start.x + 0.375f * it.x1 + 0.375f * it.x2 + 0.125f * it.x3;
        const float midY = 0.125f * start.y + 0.375f * it.y1 + 0.375f * it.y2 + 0.125f * it.y3;
        EXPECT_NEAR (scope::spectrumCurveY (values.data(), 256, area, start.x), start.y, 0.01f);
        EXPECT_NEAR (scope::spectrumCurveY (values.data(), 256, area, midX), midY, 0.01f);
        start = { it.x3, it.y3 };
        ++segments;
    }
    EXPECT_EQ (segments, 255);
    EXPECT_NEAR (scope::spectrumCurveY (values.data(), 256, area, area.getRight()), start.y, 0.01f);

    // Evenly spaced samples give the same as one at a time; x outside the area is clamped to it.
    std::array<float, 50> ys {};
    // The run starts at x = 20, left of the area, and ends at 20 + 13.7 * 49 = 691.3, beyond its
    // right edge at 636, so clamping is covered at both ends.
    scope::sampleSpectrumCurve (values.data(), 256, area, 20.0f, 13.7f, (int) ys.size(), ys.data());
    for (size_t n = 0; n < ys.size(); ++n)
        EXPECT_NEAR (ys[n], scope::spectrumCurveY (values.data(), 256, area, 20.0f + 13.7f * (float) n), 0.01f) << n;
    EXPECT_EQ (scope::spectrumCurveY (values.data(), 256, area, 0.0f), scope::spectrumCurveY (values.data(), 256, area, area.getX()));
}
