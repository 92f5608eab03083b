/*
 * Converts between component sizes, frequencies, decibels and pixel positions for a spectrum
 * display, and decides which filter a press takes, without stored state. forSize supplies the
 * widths and heights that the other functions expect; the caller picks the width that an x is
 * scaled by, and the x conversions start at plotLeft. spectrumPath and sampleSpectrumCurve build
 * the same curve, once as a path and once as plain heights, so their slopes and clamping have to
 * change together.
 */
#include "ScopeMaths.h"

#include <algorithm>
#include <cmath>

namespace quarrick::scope
{
namespace
{
    constexpr float frequencyLabelStripPixels = 11.0f;
    constexpr float marginPixels = 4.0f;
    constexpr float handleInsetLeft = 38.0f;
    constexpr float handleInsetRight = 26.0f;
    // Natural logarithm of the 1000:1 range, about 6.908. frequencyToPosition divides a natural
    // logarithm by it, so the base cancels out.
    const float decadesSpan = std::log (maxFrequencyHz / minFrequencyHz);
} // namespace

Geometry Geometry::forSize (int width, int height) noexcept
{
    // Inside a 4-pixel margin, less the 28-pixel dB label gutter; an 11-pixel strip below holds the labels.
    Geometry g;
    // A 400 x 200 component gives an interaction width of 364, a height of 181 and a plot width of
    // 358. The nested limits hold tiny components at zero.
    g.interactionWidth = std::max (std::max ((float) width - 2.0f * marginPixels, 0.0f) + marginPixels - plotLeft, 0.0f);
    g.interactionHeight = std::max (std::max ((float) height - 2.0f * marginPixels, 0.0f) - frequencyLabelStripPixels, 0.0f);
    g.plotWidth = std::max (g.interactionWidth - 6.0f, 0.0f);
    g.plotHeight = g.interactionHeight;
    return g;
}

float frequencyToPosition (float hz) noexcept
{
    // Raising hz to 20 first keeps zero and negative input out of the logarithm. 200 Hz gives log
    // 10 / log 1000, one third.
    return juce::jlimit (0.0f, 1.0f, std::log (std::max (hz, minFrequencyHz) / minFrequencyHz) / decadesSpan);
}

float xToFrequency (float x, float width) noexcept
{
    // Without a width there is nothing to divide by, so the answer is 20 Hz. Halfway across gives
    // 20 * sqrt 1000, about 632 Hz.
    const float t = width > 0.0f ? juce::jlimit (0.0f, 1.0f, (x - plotLeft) / width) : 0.0f;
    return minFrequencyHz * std::pow (maxFrequencyHz / minFrequencyHz, t);
}

float frequencyToX (float hz, float width) noexcept
{
    return plotLeft + frequencyToPosition (hz) * width;
}

float cutResponseDb (bool highPass, float cutoffHz, float hz) noexcept
{
    const float r = hz / std::max (cutoffHz, 1.0f);
    const float q = r * r;
    // The root equals sqrt (1 + q * q). At the cut-off q is 1, about -3 dB; an octave above a high
    // cut q is 4, about -12.3 dB.
    const float magnitude = (highPass ? q : 1.0f) / std::max (std::sqrt ((1.0f - q) * (1.0f - q) + 2.0f * q), 0.000001f);

    // A high pass at 0 Hz has magnitude 0, which has no finite logarithm; the negated test catches
    // NaN as well.
    if (! (magnitude > 0.0f))
        return curveFloorDb;
    return std::max (curveFloorDb, 20.0f * std::log10 (magnitude));
}

float responseY (float lowCutHz, float highCutHz, float hz, float plotHeight) noexcept
{
    // Filters in series multiply, so their decibels add. The sum can fall below the floor and is
    // clamped in the next step.
    const float db = cutResponseDb (false, highCutHz, hz) + cutResponseDb (true, lowCutHz, hz);
    return plotTop + (1.0f - juce::jlimit (0.0f, 1.0f, (db - curveFloorDb) / (curveCeilingDb - curveFloorDb))) * plotHeight;
}

float levelY (float db, float plotHeight) noexcept
{
    // Here 0 dB is the top edge, whereas responseY keeps 12 dB of headroom; -12 dB lies a sixth of
    // the height down.
    return plotTop + (1.0f - (db - curveFloorDb) / -curveFloorDb) * plotHeight;
}

juce::String frequencyText (float hz)
{
    if (hz >= 1000.0f)
        return juce::String (hz / 1000.0f, hz < 10000.0f ? 1 : 0) + " kHz";
    return juce::String (juce::roundToInt (hz)) + " Hz";
}

juce::Path spectrumPath (const float* values, int count, juce::Rectangle<float> area)
{
    juce::Path path;
    if (values == nullptr || count < 2)
        return path;

    const float step = area.getWidth() / (float) (count - 1);
    const auto point = [&] (int i) {
        return juce::Point<float> { area.getX() + (float) i * step,
                                    area.getBottom() - area.getHeight() * juce::jlimit (0.0f, 1.0f, values[i]) };
    };
    // Catmull-Rom tangents through the neighbouring points, clamped at the ends.
    const auto slope = [&] (int from, int to) {
        const auto a = point (from), b = point (to);
        // Counting at least one pixel of distance limits the slope when points crowd together.
        return (b.y - a.y) / std::max (b.x - a.x, 1.0f);
    };

    path.preallocateSpace (count * 7 + 3);
    path.startNewSubPath (point (0));
    for (int i = 1; i < count; ++i)
    {
        const auto previous = point (i - 1), current = point (i);
        // The end points lack a neighbour on one side, so the slope there spans one step instead
        // of two.
        const float s0 = slope (std::max (i - 2, 0), i);
        const float s1 = slope (i - 1, std::min (i + 1, count - 1));
        path.cubicTo (previous.x + step / 3.0f, previous.y + s0 * step / 3.0f,
                      current.x - step / 3.0f, current.y - s1 * step / 3.0f,
                      current.x, current.y);
    }
    return path;
}

void sampleSpectrumCurve (const float* values, int count, juce::Rectangle<float> area, float firstX, float stepX, int numSamples,
                          float* ys) noexcept
{
    // Returning here leaves ys untouched, which spectrumCurveY relies on to answer with the bottom
    // edge.
    if (values == nullptr || count < 1 || numSamples <= 0 || ys == nullptr)
        return;

    const auto y = [&] (int i) { return area.getBottom() - area.getHeight() * juce::jlimit (0.0f, 1.0f, values[i]); };
    const float step = area.getWidth() / (float) (count - 1);
    if (count < 2 || ! (step > 0.0f))
    {
        std::fill (ys, ys + numSamples, y (0));
        return;
    }

    // The cubic from point i - 1 to point i with the control points of spectrumPath; x runs linearly along it.
    int segment = -1;
    float y0 = 0.0f, y1 = 0.0f, y2 = 0.0f, y3 = 0.0f;
    const float firstU = (firstX - area.getX()) / step, stepU = stepX / step;
    for (int n = 0; n < numSamples; ++n)
    {
        const float u = juce::jlimit (0.0f, (float) (count - 1), firstU + (float) n * stepU);
        // The last point belongs to the segment before it: with 5 values, u = 4 gives segment 4
        // and t = 1, and u = 2.25 gives segment 3 and t = 0.25.
        const int i = std::min ((int) u, count - 2) + 1;
        if (i != segment)
        {
            segment = i;
            const int k = std::max (i - 2, 0), m = std::min (i + 1, count - 1);
            const float slopeIn = (y (i) - y (k)) / std::max ((float) (i - k) * step, 1.0f);
            const float slopeOut = (y (m) - y (i - 1)) / std::max ((float) (m - (i - 1)) * step, 1.0f);
            y0 = y (i - 1);
            y3 = y (i);
            y1 = y0 + slopeIn * step / 3.0f;
            y2 = y3 - slopeOut * step / 3.0f;
        }
        const float t = u - (float) (i - 1), s = 1.0f - t;
        ys[n] = s * s * s * y0 + 3.0f * s * s * t * y1 + 3.0f * s * t * t * y2 + t * t * t * y3;
    }
}

float spectrumCurveY (const float* values, int count, juce::Rectangle<float> area, float x) noexcept
{
    float y = area.getBottom();
    sampleSpectrumCurve (values, count, area, x, 1.0f, 1, &y);
    return y;
}

Target handleAt (float x, float interactionWidth, float lowCutHz, float highCutHz) noexcept
{
    if (interactionWidth < 40.0f)
        return none;

    // A handle at 20 Hz would lie at x = 32 and is moved to 38, so it is grabbed from 20 to 56.
    // The width test above keeps the lower limit below the upper one.
    const auto clampToHandles = [interactionWidth] (float handleX) { return juce::jlimit (handleInsetLeft, interactionWidth + handleInsetRight, handleX); };

    const float dL = std::abs (x - clampToHandles (frequencyToX (lowCutHz, interactionWidth)));
    const float dH = std::abs (x - clampToHandles (frequencyToX (highCutHz, interactionWidth)));

    if (dL <= handleReachPixels && dL <= dH)
        return lowCut;
    if (dH <= handleReachPixels)
        return highCut;
    return none;
}

Target pressTarget (juce::Point<float> position, const Geometry& geometry, float lowCutHz, float highCutHz) noexcept
{
    // Handles are tested by x alone, so a press in the label strip beneath one still grabs it.
    const auto onHandle = handleAt (position.x, geometry.interactionWidth, lowCutHz, highCutHz);
    if (onHandle != none)
        return onHandle;

    const bool inPlot = position.x >= plotLeft && position.x < geometry.interactionWidth + plotLeft
                        && position.y >= plotTop && position.y < geometry.interactionHeight + plotTop;
    if (! inPlot)
        return none;

    // The halves meet at about 632 Hz wherever the handles stand.
    return position.x < plotLeft + geometry.interactionWidth / 2.0f ? lowCut : highCut;
}
} // namespace quarrick::scope
