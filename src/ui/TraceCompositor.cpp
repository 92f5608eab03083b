/*
 * Blends stroked curves and a gradient fill into a frame that lies between two pictures. prepare
 * stores the pictures column by column, works out two finished results per pixel, with and without
 * the fill, and draws the first frame from the plain one. compose then samples the curves, widens
 * each stroke into one interval per sample column and blends the partly covered rows. fullFill and
 * composed remember what each column of the frame holds, so a new frame touches only rows where
 * the traces or the fill's edge lie now or lay before; prepare resets both together with the frame
 * they describe.
 */
#include "TraceCompositor.h"

#include "ScopeMaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quarrick::scope
{
namespace
{
    // So large that adding or subtracting a half height of some pixels leaves the float unchanged,
    // which lets later tests compare with it exactly.
    constexpr float outside = 1.0e30f; // a sample column that the curve does not reach
    constexpr int samples = TraceCompositor::samplesPerPixel;
    constexpr float inverseSamples = 1.0f / (float) samples;

    using Colour4 = TraceCompositor::Colour4;
    // Lanes keep the byte order in memory, so the index of the alpha byte is also the index of its
    // lane.
    constexpr int alphaLane = juce::PixelARGB::indexA;

    // Widening the four bytes in registers: the compiler's own conversion goes one channel at a time.
    Colour4 load (const juce::PixelARGB& p) noexcept
    {
        std::uint8_t bytes[4];
        std::memcpy (bytes, &p, sizeof (bytes));
        return simd::bytesToFloats<simd::Baseline> (bytes, simd::Baseline {});
    }

    std::array<std::uint8_t, 4> toBytes (Colour4 c) noexcept
    {
        std::array<std::uint8_t, 4> bytes;
        simd::floatsToBytes<simd::Baseline> (c, bytes.data(), simd::Baseline {});
        return bytes;
    }

    void store (juce::PixelARGB& p, Colour4 c) noexcept
    {
        const auto bytes = toBytes (c);
        std::memcpy (static_cast<void*> (&p), bytes.data(), bytes.size());
    }

    void store (juce::PixelRGB& p, Colour4 c) noexcept
    {
        const auto bytes = toBytes (c);
#if ! JUCE_MAC && ! JUCE_ANDROID && ! JUCE_BIG_ENDIAN
        // Both kinds of pixel lie in memory as blue, green, red (and alpha).
        static_assert (juce::PixelARGB::indexB == 0 && juce::PixelARGB::indexG == 1 && juce::PixelARGB::indexR == 2);
        // Three bytes only: a fourth would land on the next pixel.
        std::memcpy (static_cast<void*> (&p), bytes.data(), 3);
#else
        p.setARGB (255, bytes[juce::PixelARGB::indexR], bytes[juce::PixelARGB::indexG], bytes[juce::PixelARGB::indexB]);
#endif
    }

    /** c = colour at coverage over c (premultiplied, each channel 0 ... 255). */
    void blend (Colour4& c, Colour4 colour, float coverage) noexcept
    {
        // The colour is already multiplied by its alpha, so only coverage scales it here. With
        // alpha 255 and coverage 0.25, keep is 0.75 and a quarter of the colour is added.
        const float keep = 1.0f - colour.get (alphaLane) * (1.0f / 255.0f) * coverage;
        c = c * keep + colour * coverage;
    }

    template <typename Pixel>
    Pixel& pixel (const juce::Image::BitmapData& data, int x, int y) noexcept
    {
        // Pixel has to match the image's format, since the cast checks nothing.
        return *reinterpret_cast<Pixel*> (data.getPixelPointer (x, y));
    }

    int rowOf (float y) noexcept
    {
        // Limited before the cast, because a float as large as the outside marker does not fit an
        // int and converting it would be undefined.
        return (int) std::floor (juce::jlimit (-1.0e6f, 1.0e6f, y));
    }

    int endRowOf (float y) noexcept
    {
        return (int) std::ceil (juce::jlimit (-1.0e6f, 1.0e6f, y));
    }

    /** Adds the share of every row [y, y + 1) inside [top, bottom] (rows firstRow ... endRow - 1, stored from
        index 0): rows covered completely as a +1 / -1 pair in a running count, the two end rows in part. */
    inline void addInterval (float* steps, float* parts, int firstRow, int endRow, float top, float bottom) noexcept
    {
        top = std::max (top, (float) firstRow);
        bottom = std::min (bottom, (float) endRow);
        // Sample columns that nothing reaches arrive as an inverted interval, from 1.0e30 to
        // -1.0e30, and leave here. The negated test also turns away NaN, which must not become an
        // index.
        if (! (top < bottom))
            return;

        const int first = (int) top - firstRow, last = (int) std::ceil (bottom) - 1 - firstRow;
        if (first == last)
        {
            parts[first] += bottom - top;
            return;
        }
        // With firstRow 0, top 2.25 and bottom 5.5, row 2 gets a part of 0.75 and row 5 a part of
        // 0.5, while steps[3] += 1 and steps[5] -= 1 make the running count 1 in rows 3 and 4. For
        // two neighbouring rows both steps hit the same entry and cancel out.
        parts[first] += (float) (first + firstRow + 1) - top;
        steps[first + 1] += 1.0f;
        steps[last] -= 1.0f;
        parts[last] += bottom - (float) (last + firstRow);
    }

    bool isOpaque (const juce::Image& image)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (pixel<juce::PixelARGB> (data, x, y).getAlpha() != 255)
                    return false;
        return true;
    }
} // namespace

float TraceCompositor::sampleX (int column, int sample) const noexcept
{
    // Gives the sample's centre in logical pixels: column 10, sample 2 at scale 2 is (10 + 0.625)
    // / 2 = 5.3125. The sample may run past one pixel, so callers also pass firstColumn with an
    // index counted over all columns.
    return ((float) column + ((float) sample + 0.5f) * inverseSamples) / scale;
}

bool TraceCompositor::isColumnInsidePlot (int column) const noexcept
{
    // Judged by the outer sample centres, an eighth of a pixel in from the column's sides: at
    // scale 1, column 20 still counts when the plot starts at 20.1.
    return sampleX (column, 0) >= plot.getX() && sampleX (column, samples - 1) <= plot.getRight();
}

void TraceCompositor::prepare (const juce::Image& belowImage, const juce::Image& aboveImage, juce::Rectangle<float> plotArea,
                               float pixelScale, const Style& style)
{
    // The loops below read both pictures through PixelARGB pointers, so any other format has to be
    // converted first.
    below = belowImage.convertedToFormat (juce::Image::ARGB);
    above = aboveImage.convertedToFormat (juce::Image::ARGB);
    plot = plotArea;
    scale = pixelScale;
    filledTrace = style.filledTrace;
    const int w = below.getWidth(), h = below.getHeight();
    jassert (above.getWidth() == w && above.getHeight() == h);

    jassert (style.strokes.size() <= (size_t) maxStrokes);
    float widest = 0.0f;
    strokes.clear();
    for (const auto& s : style.strokes)
    {
        // jassert does nothing in a release build; this keeps the count within the fixed arrays of
        // composeColumn, which have room for maxStrokes.
        if (strokes.size() == (size_t) maxStrokes)
            break;
        StrokeState state;
        state.trace = s.trace;
        const float radius = 0.5f * s.width * scale;
        state.radius = radius;
        // A width of 1.5 at scale 2 gives a radius of 1.5 physical pixels and a reach of 6
        // samples, so halfHeight gets 13 entries: 1.5 in the middle, falling to 0 at both ends.
        state.reach = (int) std::floor (radius * (float) samples);
        for (int k = -state.reach; k <= state.reach; ++k)
        {
            const float dx = (float) k * inverseSamples;
            state.halfHeight.push_back (std::sqrt (std::max (radius * radius - dx * dx, 0.0f)));
        }
        state.premultiplied = load (s.colour.getPixelARGB());
        strokes.push_back (std::move (state));
        widest = std::max (widest, radius);
    }

    // Strokes and their caps stick out of the plot by up to the widest radius, so the composed
    // columns extend that far plus one, limited to the picture.
    firstColumn = juce::jlimit (0, w, (int) std::floor (plot.getX() * scale - widest) - 1);
    const int endColumn = juce::jlimit (firstColumn, w, (int) std::ceil (plot.getRight() * scale + widest) + 1);
    numColumns = endColumn - firstColumn;
    // Every row: a cubic between a step's corners overshoots the plot, as the framework's paths do.
    firstRow = 0;
    endRow = h;
    plotBottom = plot.getBottom() * scale;

    // Starts as an inverted range. If no sample centre falls inside the plot it stays that way,
    // and endInside <= firstInside later means that there is nothing to sample.
    firstInside = numColumns * samples;
    endInside = 0;
    for (int s = 0; s < numColumns * samples; ++s)
        if (sampleX (firstColumn, s) >= plot.getX() && sampleX (firstColumn, s) <= plot.getRight())
        {
            firstInside = std::min (firstInside, s);
            endInside = s + 1;
        }

    // The sweep reads up to reach samples beyond either end of the columns. Padding by the largest
    // reach, filled with the outside markers, lets its inner loop run without bounds tests.
    padding = 0;
    for (const auto& s : strokes)
        padding = std::max (padding, s.reach);
    const auto numSamples = (size_t) (numColumns * samples + 2 * padding);
    for (auto& s : strokes)
    {
        s.top.assign ((size_t) numColumns * samples, outside);
        s.bottom.assign ((size_t) numColumns * samples, -outside);
    }
    // Sized by the highest trace that the fill or a stroke refers to, so that those indices are
    // valid however many traces compose is given.
    int numTraces = filledTrace + 1;
    for (const auto& s : strokes)
        numTraces = std::max (numTraces, s.trace + 1);
    upper.assign ((size_t) numTraces, std::vector<float> (numSamples, outside));
    ends.assign ((size_t) numTraces, {});
    lower.assign ((size_t) numTraces, std::vector<float> (numSamples, -outside));
    fullFill.assign ((size_t) numColumns, {});
    composed.assign ((size_t) numColumns, {});
    columnColours.assign ((size_t) (endRow - firstRow) + 1, Colour4 (0.0f));
    layers.assign (strokes.size() + 1, Layer { std::vector<float> ((size_t) (endRow - firstRow) + 1, 0.0f),
                                               std::vector<float> ((size_t) (endRow - firstRow) + 1, 0.0f) });

    // The fill's colour in every row, as the framework's renderer computes its gradient.
    {
        // One pixel of width is enough because the gradient is vertical. At least one row keeps
        // the image valid when the pictures are empty.
        juce::Image column (juce::Image::ARGB, 1, std::max (h, 1), true);
        auto gradient = style.fill;
        gradient.point1 *= scale;
        gradient.point2 *= scale;
        juce::Graphics g (column);
        g.setGradientFill (gradient);
        g.fillAll();
        const juce::Image::BitmapData data (column, juce::Image::BitmapData::readOnly);
        fillColours.resize ((size_t) h);
        for (int y = 0; y < h; ++y)
            fillColours[(size_t) y] = load (pixel<juce::PixelARGB> (data, 0, y));
    }

    // The pictures are kept column by column, the order in which compose reads them, so that the few rows
    // it reads around the traces lie together in memory. The still pictures: nothing between the layers,
    // and the fill everywhere in the plot.
    height = h;
    const auto size = (size_t) w * (size_t) h;
    belowColumns.resize (size);
    aboveColumns.resize (size);
    stillColumns.resize (size);
    filledColumns.resize (size);
    // Over an opaque picture the frame has no alpha, which the framework draws as a plain copy.
    const bool opaque = isOpaque (below);
    // Not cleared, since the loop below writes every pixel.
    frame = juce::Image (opaque ? juce::Image::RGB : juce::Image::ARGB, w, h, false);
    const juce::Image::BitmapData out (frame, juce::Image::BitmapData::writeOnly);
    const juce::Image::BitmapData under (below, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData over (above, juce::Image::BitmapData::readOnly);
    const float topPixels = plot.getY() * scale;
    std::vector<bool> inside ((size_t) w);
    for (int x = 0; x < w; ++x)
        inside[(size_t) x] = isColumnInsidePlot (x);
    for (int y = 0; y < h; ++y)
    {
        // Rows that the plot's top or bottom edge cuts through keep the plain picture here;
        // composeColumn blends the cut row at the bottom with its partial coverage.
        const bool rowInside = (float) y >= topPixels && (float) y + 1.0f <= plotBottom;
        const auto* belowRow = &pixel<juce::PixelARGB> (under, 0, y);
        const auto* aboveRow = &pixel<juce::PixelARGB> (over, 0, y);
        auto* frameRow = out.getLinePointer (y);
        for (int x = 0; x < w; ++x)
        {
            const auto i = (size_t) x * (size_t) h + (size_t) y;
            const auto& b = belowRow[x];
            const auto& o = aboveRow[x];
            belowColumns[i] = b;
            aboveColumns[i] = o;

            // The same arithmetic as compose, so that a pixel no trace touches comes out the same either way;
            // where nothing lies above, blending it would change nothing.
            const bool clear = o.getAlpha() == 0;
            auto c = load (b);
            if (clear)
            {
                stillColumns[i] = b;
            }
            else
            {
                auto still = c;
                blend (still, load (o), 1.0f);
                store (stillColumns[i], still);
            }

            if (opaque)
                reinterpret_cast<juce::PixelRGB*> (frameRow)[x].set (stillColumns[i]);
            else
                reinterpret_cast<juce::PixelARGB*> (frameRow)[x].set (stillColumns[i]);

            if (inside[(size_t) x] && rowInside)
            {
                blend (c, fillColours[(size_t) y], 1.0f);
                if (! clear)
                    blend (c, load (o), 1.0f);
                store (filledColumns[i], c);
            }
            else
            {
                filledColumns[i] = stillColumns[i];
            }
        }
    }
    // All of the frame is new, so a caller that repaints by this area has to redraw everything
    // once.
    changedArea = frame.getBounds();
}

void TraceCompositor::sampleTraces (const float* const* traces, int numTraces, int numBands) noexcept
{
    for (size_t t = 0; t < upper.size(); ++t)
    {
        auto* up = upper[t].data() + padding;
        auto* low = lower[t].data() + padding;
        // There can be more curves here than traces handed in; the index test keeps the read
        // within the caller's array.
        const float* values = (int) t < numTraces ? traces[t] : nullptr;
        if (values == nullptr || endInside <= firstInside)
            continue;

        sampleSpectrumCurve (values, numBands, plot, sampleX (firstColumn, firstInside), inverseSamples / scale,
                             endInside - firstInside, up + firstInside);
        ends[t] = { spectrumCurveY (values, numBands, plot, plot.getX()) * scale,
                    spectrumCurveY (values, numBands, plot, plot.getRight()) * scale };
        for (int s = firstInside; s < endInside; ++s)
        {
            // The curve comes back in logical pixels and is scaled here once. Inside the plot both
            // arrays hold the same y; they differ only in their outside markers, whose opposite
            // signs let the sweep's minimum and maximum each ignore them.
            up[s] *= scale;
            low[s] = up[s];
        }
    }
}

void TraceCompositor::sweepStroke (StrokeState& s) noexcept
{
    // The disc's extent above and below the curve at each sample column: a windowed minimum and maximum,
    // one offset at a time so that the loops run over whole rows of samples.
    const auto* up = upper[(size_t) s.trace].data() + padding;
    const auto* low = lower[(size_t) s.trace].data() + padding;
    const int numSamples = numColumns * samples;
    auto* top = s.top.data();
    auto* bottom = s.bottom.data();
    std::fill (top, top + numSamples, outside);
    std::fill (bottom, bottom + numSamples, -outside);
    for (int k = -s.reach; k <= s.reach; ++k)
    {
        // Each offset k asks how far a disc centred k samples away reaches in this sample column.
        // On a flat curve at y = 50 with radius 1.5 the centre offset wins, giving 48.5 to 51.5;
        // on a steep one the neighbours stretch the interval.
        const float h = s.halfHeight[(size_t) (k + s.reach)];
        const auto* u = up + k;
        const auto* l = low + k;
        for (int i = 0; i < numSamples; ++i)
        {
            top[i] = std::min (top[i], u[i] - h);
            bottom[i] = std::max (bottom[i], l[i] + h);
        }
    }

    // The round caps sit on the curve's exact ends, which fall between sample columns.
    if (endInside <= firstInside)
        return;
    const float radius = s.radius;
    for (const auto& [endX, endY] : { std::pair { plot.getX() * scale, ends[(size_t) s.trace].first },
                                      std::pair { plot.getRight() * scale, ends[(size_t) s.trace].second } })
    {
        // The range is rounded outwards and may include samples just beyond the cap. With endX 20,
        // radius 1.5 and firstColumn 17 it runs from sample 6 (x = 18.625) to sample 18 (x =
        // 21.625), and the last one fails the distance test below.
        const int from = std::max (0, (int) std::floor ((endX - radius - (float) firstColumn) * (float) samples));
        const int to = std::min (numSamples, (int) std::ceil ((endX + radius - (float) firstColumn) * (float) samples) + 1);
        for (int i = from; i < to; ++i)
        {
            const float dx = (float) firstColumn + ((float) i + 0.5f) * inverseSamples - endX;
            // Also keeps the square root's argument from going negative.
            if (std::abs (dx) > radius)
                continue;
            const float h = std::sqrt (radius * radius - dx * dx);
            top[i] = std::min (top[i], endY - h);
            bottom[i] = std::max (bottom[i], endY + h);
        }
    }
}

void TraceCompositor::compose (const float* const* traces, int numTraces, int numBands) noexcept
{
    // Leaves the frame and the changed area of the previous call as they are.
    if (! isPrepared() || numColumns <= 0 || numBands < 1)
        return;

    sampleTraces (traces, numTraces, numBands);
    for (auto& s : strokes)
        sweepStroke (s);

    // prepare chose the format. Picking the pixel type once here keeps that decision out of the
    // loops over columns and rows.
    if (frame.getFormat() == juce::Image::RGB)
        composeFrame<juce::PixelRGB>();
    else
        composeFrame<juce::PixelARGB>();
}

template <typename Pixel>
void TraceCompositor::composeFrame() noexcept
{
    const juce::Image::BitmapData outData (frame, juce::Image::BitmapData::readWrite);
    const Plane out (outData);
    const auto* fillTop = upper[(size_t) filledTrace].data() + padding;
    changedArea = {};

    for (int c = 0; c < numColumns; ++c)
    {
        // Rows the fill covers completely show the filled still picture, the others the plain one.
        float lowest = -outside;
        for (int j = 0; j < samples; ++j)
            lowest = std::max (lowest, fillTop[c * samples + j]);
        // y grows downwards, so lowest is the largest y of the four samples, and one sample
        // without a curve makes it equal to outside and rules the column out. Samples at 40.2,
        // 41.0, 41.7 and 42.3 over a plot bottom of 200.5 give the full rows 43 to 199; rows 40 to
        // 42 and row 200 are left to composeColumn.
        const bool isFull = lowest < outside && isColumnInsidePlot (firstColumn + c);
        const Span full = isFull ? Span { (int) std::ceil (lowest), (int) std::floor (plotBottom) } : Span {};

        // Only what the last frame composed, and where the fill's edge moved, has to be put back.
        const int x = firstColumn + c;
        const auto column = (size_t) x * (size_t) height;
        const auto* plain = stillColumns.data() + column;
        const auto* filled = filledColumns.data() + column;
        const auto& before = fullFill[(size_t) c];
        Span restore[3] = { composed[(size_t) c] };
        if (before.isEmpty() != full.isEmpty())
        {
            restore[1] = before.isEmpty() ? full : before;
        }
        else if (! full.isEmpty())
        {
            // Only rows between the old and the new edge change picture. Going from rows [40, 200)
            // to [37, 200) restores [37, 40), and the second span is empty.
            restore[1] = { std::min (before.first, full.first), std::max (before.first, full.first) };
            restore[2] = { std::min (before.end, full.end), std::max (before.end, full.end) };
        }
        Span changed;
        for (const auto& span : restore)
        {
            const int first = std::max (span.first, firstRow), end = std::min (span.end, endRow);
            // The picture is chosen from the new span, so restore spans may overlap without harm.
            for (int y = first; y < end; ++y)
                out.at<Pixel> (x, y).set ((y >= full.first && y < full.end) ? filled[y] : plain[y]);
            if (first < end)
                changed = changed.isEmpty() ? Span { first, end } : Span { std::min (changed.first, first), std::max (changed.end, end) };
        }

        // before is a reference to this entry, so it may be overwritten only after the restore
        // spans have been built from it.
        fullFill[(size_t) c] = full;
        // Comes after the restoring, which would otherwise wipe out freshly drawn rows where the
        // old and new traces overlap.
        const auto drawn = composeColumn<Pixel> (c, full, out, belowColumns.data() + column, aboveColumns.data() + column);
        composed[(size_t) c] = drawn;
        if (! drawn.isEmpty())
            changed = changed.isEmpty() ? drawn : Span { std::min (changed.first, drawn.first), std::max (changed.end, drawn.end) };
        if (! changed.isEmpty())
            changedArea = changedArea.getUnion ({ x, changed.first, 1, changed.end - changed.first });
    }
}

template <typename Pixel>
TraceCompositor::Span TraceCompositor::composeColumn (int c, Span full, const Plane& out, const juce::PixelARGB* under,
                                                      const juce::PixelARGB* over) noexcept
{
    const int x = firstColumn + c;
    const int base = c * samples;
    // Two entries more than the strokes, because the fill can have both an edge at the curve and a
    // cut row at the plot's bottom.
    std::array<Span, maxStrokes + 2> spans {};
    std::array<Span, maxStrokes + 2> layerSpans {};
    int numSpans = 0;

    // The fill: rows of the full span are covered completely, the rows above them along its edge in part.
    const auto* fillTop = upper[(size_t) filledTrace].data() + padding + base;
    float highest = outside;
    for (int j = 0; j < samples; ++j)
        highest = std::min (highest, fillTop[j]);
    if (highest < outside)
    {
        // Stops where the full rows begin, so that the fill is not blended twice there. For
        // samples at 40.2, 41.0, 41.7 and 42.3 ending at 43, row 41 collects 1 + 1 + 0.3 = 2.3
        // samples, a coverage of 0.575.
        const float edgeEnd = full.isEmpty() ? plotBottom : (float) full.first;
        for (int j = 0; j < samples; ++j)
            addInterval (layers[0].steps.data(), layers[0].part.data(), firstRow, endRow, fillTop[j], edgeEnd);
        const Span edge { rowOf (highest), endRowOf (edgeEnd) };
        layerSpans[0] = edge;
        spans[(size_t) numSpans++] = edge;
        // When the plot's bottom lies between two rows, the row it cuts is covered in part: a
        // bottom of 200.5 gives row 200 half a row from each sample, a coverage of 0.5.
        if (! full.isEmpty() && plotBottom > (float) full.end)
        {
            for (int j = 0; j < samples; ++j)
                addInterval (layers[0].steps.data(), layers[0].part.data(), firstRow, endRow, (float) full.end, plotBottom);
            const Span lastRow { full.end, endRowOf (plotBottom) };
            layerSpans[(size_t) maxStrokes + 1] = lastRow;
            spans[(size_t) numSpans++] = lastRow;
        }
    }

    const auto numStrokes = strokes.size();
    for (size_t i = 0; i < numStrokes; ++i)
    {
        const auto* tops = strokes[i].top.data() + base;
        const auto* bottoms = strokes[i].bottom.data() + base;
        auto* steps = layers[i + 1].steps.data();
        auto* parts = layers[i + 1].part.data();
        float top = outside, bottom = -outside;
        for (int j = 0; j < samples; ++j)
        {
            top = std::min (top, tops[j]);
            bottom = std::max (bottom, bottoms[j]);
            addInterval (steps, parts, firstRow, endRow, tops[j], bottoms[j]);
        }
        if (top < bottom)
        {
            const Span span { rowOf (top), endRowOf (bottom) };
            layerSpans[i + 1] = span;
            spans[(size_t) numSpans++] = span;
        }
    }

    // Only rows that something covers in part are composed; the traces often lie far apart.
    std::sort (spans.begin(), spans.begin() + numSpans, [] (const Span& a, const Span& b) { return a.first < b.first; });
    // Spans may reach beyond the picture, while the arrays and pixels exist only for firstRow to
    // endRow - 1.
    const auto clipped = [this] (Span span) { return Span { std::max (span.first, firstRow), std::min (span.end, endRow) }; };
    auto* colours = columnColours.data() - firstRow;
    // Visits each covered row once, in rising order. It relies on the sorting: after [10, 14) the
    // span [12, 20) starts at 14, but in an unsorted list rows above end would be skipped.
    const auto forEachDrawnRow = [&] (auto&& fn) {
        int end = firstRow;
        for (int k = 0; k < numSpans; ++k)
        {
            const auto span = clipped (spans[(size_t) k]);
            for (int y = std::max (span.first, end); y < span.end; ++y)
                fn (y);
            end = std::max (end, span.end);
        }
    };

    Span drawn;
    forEachDrawnRow ([&] (int y) {
        colours[y] = load (under[y]);
        if (y >= full.first && y < full.end)
            blend (colours[y], fillColours[(size_t) y], 1.0f);
        // A hull that can include untouched rows between distant traces. They still hold the still
        // picture, so restoring them in the next frame changes nothing.
        drawn = drawn.isEmpty() ? Span { y, y + 1 } : Span { std::min (drawn.first, y), std::max (drawn.end, y + 1) };
    });

    // Layer by layer in drawing order, each over its own rows only; a running count of the samples that
    // cover a row completely, plus the parts.
    const auto blendLayer = [&] (Layer& layer, Span rows, auto&& colourOfRow) {
        rows = clipped (rows);
        auto* steps = layer.steps.data() - firstRow;
        auto* parts = layer.part.data() - firstRow;
        float count = 0.0f;
        for (int y = rows.first; y < rows.end; ++y)
        {
            count += steps[y];
            const float share = count + parts[y];
            // Cleared while reading, so the next column starts from zeros. The rows passed in must
            // therefore cover all entries that addInterval wrote, or leftovers would leak into
            // later columns.
            steps[y] = parts[y] = 0.0f;
            if (share > 0.0f)
                blend (colours[y], colourOfRow (y), share * inverseSamples);
        }
    };
    const auto fillColour = [this] (int y) -> const Colour4& { return fillColours[(size_t) y]; };
    blendLayer (layers[0], layerSpans[0], fillColour);
    // The cut bottom row shares layer 0 with the edge but needs a pass of its own, because the
    // full rows lie between them. If there is none, its span is empty.
    blendLayer (layers[0], layerSpans[(size_t) maxStrokes + 1], fillColour);
    for (size_t i = 0; i < numStrokes; ++i)
    {
        const auto& colour = strokes[i].premultiplied;
        blendLayer (layers[i + 1], layerSpans[i + 1], [&colour] (int) -> const Colour4& { return colour; });
    }

    // The upper picture goes on last, over fill and strokes. Channels stay floats until this
    // store, so they are converted to bytes once per pixel, as in prepare.
    forEachDrawnRow ([&] (int y) {
        auto& colour = colours[y];
        blend (colour, load (over[y]), 1.0f);
        store (out.at<Pixel> (x, y), colour);
    });

    return drawn;
}
} // namespace quarrick::scope
