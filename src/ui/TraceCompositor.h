#pragma once

#include "dsp/simd/SimdBatch.h"

#include <juce_graphics/juce_graphics.h>
#include <array>
#include <utility>
#include <vector>

namespace quarrick::scope
{
/** Paints the live spectrum traces between two still pictures, column by column, without building paths.

    A trace is the graph of a curve over the plot (one y for every x). A stroke with curved joints and round
    caps covers what a disc of half the stroke width sweeps along the curve, and for a graph that is one
    vertical interval in every column. Coverage is exact vertically and sampled four times across each
    pixel, so the edges come out anti-aliased much as the framework's renderer draws them, at a fraction
    of its cost. Everything is sized in prepare; compose does not allocate. */
class TraceCompositor
{
public:
    static constexpr int samplesPerPixel = 4;
    static constexpr int maxStrokes = 8;

    /** One pixel's premultiplied channels (0 ... 255) in the order they lie in memory. */
    using Colour4 = simd::Floats<simd::Baseline>;
    static_assert (Colour4::size == 4);

    struct Stroke
    {
        int trace = 0;      // index into the traces handed to compose
        float width = 1.0f; // logical pixels
        juce::Colour colour;
    };

    struct Style
    {
        int filledTrace = 0;         // the trace whose area down to the plot's bottom is filled
        juce::ColourGradient fill;   // vertical, in logical pixels
        std::vector<Stroke> strokes; // in drawing order, after the fill
    };

    /** below: the picture under the traces; above: the picture over them (both ARGB, of the same size, in
        physical pixels); plot: where the traces run, in logical pixels; scale: physical pixels per logical one. */
    void prepare (const juce::Image& below, const juce::Image& above, juce::Rectangle<float> plot, float scale, const Style& style);

    bool isPrepared() const noexcept { return frame.isValid(); }
    /** Physical pixels per logical one, as prepared. */
    float getScale() const noexcept { return scale; }

    /** Composes the frame from band values (0 ... 1, bottom to top, numBands per trace). */
    void compose (const float* const* traces, int numTraces, int numBands) noexcept;

    /** The last composed frame (the still picture until compose runs). */
    const juce::Image& getFrame() const noexcept { return frame; }

    /** The pixels (physical) that the last compose or prepare changed in the frame. */
    juce::Rectangle<int> getChangedArea() const noexcept { return changedArea; }

private:
    struct Span
    {
        int first = 0, end = 0; // rows [first, end)
        bool isEmpty() const noexcept { return end <= first; }
    };

    struct StrokeState
    {
        int trace = 0;
        float radius = 0.0f;           // physical pixels
        int reach = 0;                 // samples on each side that the disc reaches
        std::vector<float> halfHeight; // of the disc at each sample offset, physical pixels
        float alpha = 0.0f;
        Colour4 premultiplied = Colour4 (0.0f);
        std::vector<float> top, bottom; // per sample column
    };

    float sampleX (int column, int sample) const noexcept;
    bool isColumnInsidePlot (int column) const noexcept;
    void sampleTraces (const float* const* traces, int numTraces, int numBands) noexcept;
    void sweepStroke (StrokeState&) noexcept;
    template <typename Pixel>
    void composeFrame() noexcept;
    /** Pixels of an image with the layout held in locals, so that byte stores do not make the compiler reload it. */
    struct Plane
    {
        explicit Plane (const juce::Image::BitmapData& d) noexcept
            : data (d.data), pixelStride (d.pixelStride), lineStride (d.lineStride) {}

        template <typename Pixel>
        Pixel& at (int x, int y) const noexcept
        {
            return *reinterpret_cast<Pixel*> (data + x * pixelStride + y * lineStride);
        }

        juce::uint8* data;
        int pixelStride, lineStride;
    };

    /** One layer's coverage of a column's rows, in samples: a running count of samples covering a row
        completely, changed by steps, plus the parts of the rows covered in part. */
    struct Layer
    {
        std::vector<float> steps, part;
    };

    /** Draws the rows of one column that anything covers in part; returns the rows drawn. */
    template <typename Pixel>
    Span composeColumn (int column, Span fullyFilled, const Plane& out, const juce::PixelARGB* under, const juce::PixelARGB* over) noexcept;

    juce::Image frame, below, above;
    std::vector<juce::PixelARGB> belowColumns, aboveColumns, stillColumns, filledColumns; // x * height + y
    int height = 0;
    juce::Rectangle<float> plot;
    float scale = 1.0f;
    float plotBottom = 0.0f; // physical
    int firstColumn = 0, numColumns = 0, firstRow = 0, endRow = 0;
    int padding = 0;                    // samples kept on each side of the columns
    int firstInside = 0, endInside = 0; // samples that lie inside the plot

    int filledTrace = 0;
    std::vector<Colour4> fillColours; // per row
    std::vector<StrokeState> strokes;

    std::vector<std::vector<float>> upper, lower; // sampled curves; +/- huge outside the plot
    std::vector<std::pair<float, float>> ends;    // y at the plot's left and right edge
    std::vector<Span> fullFill;                   // per column: rows the fill covered completely in the frame
    std::vector<Span> composed;                   // per column: the rows the frame's traces were drawn in
    std::vector<Layer> layers;                    // the fill, then each stroke
    std::vector<Colour4> columnColours;
    juce::Rectangle<int> changedArea;
};
} // namespace quarrick::scope
