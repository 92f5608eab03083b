/*
 * Shows live input and output spectra with a filter curve whose two cut-offs can be dragged. On
 * each timer tick, queued samples go from the processor through the analyser into the two traces,
 * which are composed between a cached background and a cached overlay; only the changed area is
 * then repainted. paint renews whatever layer no longer matches its key, hands both to the
 * compositor and draws the finished frame. Mouse handlers write to the parameters, and the picture
 * follows by reading the values back. tick and paint share tracesChanged, paintedSinceTick and the
 * painted cut-offs to agree on what is still to be composed or shown.
 */
#include "SpaceScope.h"

#include "processor/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "QuarrickLookAndFeel.h"

namespace scope = quarrick::scope;

namespace
{
const juce::Colour inputColour { 0xff4fa8c8 };
const juce::Colour curveColour { 0xffc9d6e8 };
const juce::Colour guideColour { 0xffb9c6d8 };
const juce::Colour handleDotColour { 0xfff2f7ff };
const juce::Colour bodyTopColour { 0xff0b1017 };
const juce::Colour bodyBottomColour { 0xff05080c };

constexpr float majorGridHz[] = { 100.0f, 1000.0f, 10000.0f };
constexpr float gridLevelsDb[] = { -12.0f, -24.0f, -48.0f, -60.0f };

struct FrequencyLabel
{
    float hz;
    const char* text;
};
// The outer two labels mark the ends of the axis and have no grid line of their own; the inner
// three match majorGridHz.
constexpr FrequencyLabel frequencyLabels[] = { { 20.0f, "20" }, { 100.0f, "100" }, { 1000.0f, "1k" }, { 10000.0f, "10k" }, { 20000.0f, "20k" } };

const juce::PathStrokeType roundStroke (float width)
{
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}
} // namespace

// Each cut-off is held twice: the parameter object for writing and gestures, and the atomic raw
// value for reading in Hz. Both are null when the id is not found, which lowCutHz, highCutHz and
// parameterFor allow for. The processor must outlive this component, since the reference and the
// pointers lead into it.
SpaceScope::SpaceScope (QuarrickSpaceAudioProcessor& p)
    : processor (p),
      lowCutParameter (p.parameters.getParameter (quarrick::ids::lowcut)),
      highCutParameter (p.parameters.getParameter (quarrick::ids::highcut)),
      lowCutValue (p.parameters.getRawParameterValue (quarrick::ids::lowcut)),
      highCutValue (p.parameters.getRawParameterValue (quarrick::ids::highcut))
{
    // Opaque: it paints what lies behind it from a cached backdrop, so a repaint costs the window nothing.
    setOpaque (true);
    startTimer (tickIntervalMs);
}

SpaceScope::~SpaceScope() = default;

//==============================================================================
void SpaceScope::timerCallback()
{
    const auto area = tick();
    if (! area.isEmpty())
        repaint (area);
}

juce::Rectangle<int> SpaceScope::tick()
{
    // A still picture (stopped transport, settled silence, no automation) is not painted again.
    const bool changed = analyseNewSamples();
    // A moved cut-off changes the overlay, so the whole component is repainted. Traces that
    // changed in the same tick stay marked in tracesChanged for paint to compose.
    if (lowCutHz() != paintedLowHz || highCutHz() != paintedHighHz)
        return getLocalBounds();
    if (! changed)
        return {};

    // The new traces are composed now, so that only the part of the frame they changed is repainted; what
    // the frame is composed from is checked again when it is painted. A display that is not being painted
    // (a hidden window) is left to compose when it is.
    if (! traces.isPrepared() || ! paintedSinceTick)
        return getLocalBounds();
    // Only paint sets this again. If the next tick comes first, it returns the full bounds above
    // and leaves the composing to paint.
    paintedSinceTick = false;
    // The order input, held input, output, held output is the numbering that traceStyle uses for
    // its strokes and fill; paint passes the same order.
    const float* values[] = { input.spectrum.data(), input.held.data(), output.spectrum.data(), output.held.data() };
    traces.compose (values, 4, quarrick::SpectrumTrace::numBands);
    tracesChanged = false;
    // The changed area is in image pixels. Dividing by the scale and rounding outwards covers
    // partly touched units: at scale 1.5, pixels 31 to 100 become 20.67 to 66.67 and then 20 to
    // 67.
    return (traces.getChangedArea().toFloat() / traces.getScale()).getSmallestIntegerContainer().getIntersection (getLocalBounds());
}

bool SpaceScope::analyseNewSamples()
{
    // Passed on at each tick, so a sample rate changed by the host reaches the analyser before the
    // next transform.
    analyser.setSampleRate (processor.getCurrentSampleRate());

    // Both reads use the same buffer, so the input has to be appended before the output overwrites
    // it.
    input.append (readBuffer.data(), processor.readInputAnalysis (readBuffer.data()));
    output.append (readBuffer.data(), processor.readOutputAnalysis (readBuffer.data()));

    // Two separate calls, because joining them with || would skip the output's update whenever the
    // input had changed.
    const bool inputChanged = analyser.update (input);
    const bool outputChanged = analyser.update (output);
    // Adds to the flag instead of replacing it: changes from a tick that composed nothing must
    // survive until a later compose clears them.
    tracesChanged = tracesChanged || inputChanged || outputChanged;
    return inputChanged || outputChanged;
}

//==============================================================================
float SpaceScope::lowCutHz() const noexcept
{
    // Relaxed order is enough, as the value stands alone and guards no other data. Without a
    // parameter the cut-off rests at the low end of the axis.
    return lowCutValue != nullptr ? lowCutValue->load (std::memory_order_relaxed) : scope::minFrequencyHz;
}

float SpaceScope::highCutHz() const noexcept
{
    return highCutValue != nullptr ? highCutValue->load (std::memory_order_relaxed) : scope::maxFrequencyHz;
}

// Returns null for none, which the mouse handlers use as their test for having nothing to change.
juce::RangedAudioParameter* SpaceScope::parameterFor (int target) const noexcept
{
    if (target == scope::lowCut)
        return lowCutParameter;
    if (target == scope::highCut)
        return highCutParameter;
    return nullptr;
}

int SpaceScope::handleAt (float x) const noexcept
{
    const auto geometry = scope::Geometry::forSize (getWidth(), getHeight());
    return scope::handleAt (x, geometry.interactionWidth, lowCutHz(), highCutHz());
}

void SpaceScope::setTargetFromX (float x)
{
    // Drags are scaled by the interaction width, like the hit test, and not by the slightly
    // narrower drawn plot.
    const auto width = scope::Geometry::forSize (getWidth(), getHeight()).interactionWidth;
    auto* parameter = parameterFor (dragTarget);
    if (width <= 1.0f || parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    // The position is first turned into Hz, then snapped to a value the parameter allows, and only
    // then normalised, because the host is notified with a value from 0 to 1.
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (scope::xToFrequency (x, width))));
    repaint();
}

void SpaceScope::mouseMove (const juce::MouseEvent& e)
{
    const int target = handleAt (e.position.x);
    // Most moves stay over the same target, and leaving early spares them a repaint. A new target
    // changes the overlay's key, so the next paint renders that layer again.
    if (target == hoverTarget)
        return;

    hoverTarget = target;
    setMouseCursor (target != scope::none ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void SpaceScope::mouseDown (const juce::MouseEvent& e)
{
    // The target is fixed for the whole drag, so passing over the other handle does not switch
    // filters.
    dragTarget = scope::pressTarget (e.position, scope::Geometry::forSize (getWidth(), getHeight()), lowCutHz(), highCutHz());

    // The gesture opens before the first value is sent, so the host can treat the press and the
    // drag as one edit.
    if (auto* parameter = parameterFor (dragTarget))
        parameter->beginChangeGesture();

    // The press itself already moves the cut-off to the pointer, even when it lands beside the
    // handle.
    if (dragTarget != scope::none)
        setTargetFromX (e.position.x);
}

void SpaceScope::mouseDrag (const juce::MouseEvent& e)
{
    if (dragTarget != scope::none)
        setTargetFromX (e.position.x);
}

void SpaceScope::mouseUp (const juce::MouseEvent&)
{
    // Has to come before dragTarget is reset: with none, parameterFor returns null and the gesture
    // would stay open.
    if (auto* parameter = parameterFor (dragTarget))
        parameter->endChangeGesture();

    dragTarget = scope::none;
    repaint();
}

void SpaceScope::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Only a handle counts here; elsewhere in the plot, where a press would pick the filter of
    // that half, a double click resets nothing.
    auto* parameter = parameterFor (handleAt (e.position.x));
    if (parameter == nullptr)
        return;

    parameter->beginChangeGesture();
    // The default is already normalised, so it needs no conversion through the range.
    parameter->setValueNotifyingHost (parameter->getDefaultValue());
    parameter->endChangeGesture();
    repaint();
}

//==============================================================================
namespace
{
// Amounts to a component of at least 82 x 39. Between 40 x 30 and that size only the body and the
// outline are painted.
bool hasPlot (const scope::Geometry& geometry) noexcept
{
    return geometry.plotWidth >= 40.0f && geometry.plotHeight >= 20.0f;
}

bool isPaintedAtAll (int width, int height) noexcept
{
    return width >= 40 && height >= 30;
}
} // namespace

// Brings the caches up to date in the order they depend on each other: backdrop, background,
// overlay, compositor, frame. Steps whose inputs are unchanged are skipped, so a plain repaint
// ends in a single image draw.
void SpaceScope::paint (juce::Graphics& g)
{
    paintedSinceTick = true;
    const int w = getWidth(), h = getHeight();
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const bool backdropChanged = backdrop.update (*this, scale);
    if (! isPaintedAtAll (w, h))
    {
        // An opaque component must still fill its area, so one too small for any content shows
        // just the backdrop.
        backdrop.draw (g, *this);
        return;
    }

    const auto geometry = scope::Geometry::forSize (w, h);
    // Read once, so that the overlay, its key and the painted values agree even if the host
    // changes a parameter during the paint.
    const float lowHz = lowCutHz(), highHz = highCutHz();
    bool layersChanged = false;

    // The cut-offs and targets keep their defaults in this key, so moving a handle does not render
    // the background again.
    const LayerKey backgroundKey { w, h, scale };
    if (backdropChanged || ! background.valid || ! (background.key == backgroundKey))
    {
        // The backdrop is painted into this layer, which is why a changed backdrop also renews it.
        renderLayer (background, backgroundKey, backdrop.getImage(), [&] (juce::Graphics& lg) { paintBackground (lg, geometry); });
        layersChanged = true;
    }

    const LayerKey overlayKey { w, h, scale, lowHz, highHz, dragTarget, hoverTarget };
    if (! overlay.valid || ! (overlay.key == overlayKey))
    {
        // Nothing is put underneath, so the overlay stays transparent where the traces have to
        // show through.
        renderLayer (overlay, overlayKey, {}, [&] (juce::Graphics& lg) { paintOverlay (lg, geometry, lowHz, highHz); });
        layersChanged = true;
    }

    // Stored before the early return below, so that tick also stops asking for repaints when there
    // is no plot.
    paintedLowHz = lowHz;
    paintedHighHz = highHz;

    if (! hasPlot (geometry))
    {
        drawLayer (g, background);
        drawLayer (g, overlay);
        return;
    }

    if (layersChanged || ! traces.isPrepared())
    {
        // Takes both finished images, so it has to follow the rendering of the layers. The flag
        // set next forces a compose, since the frame must be built from the new ones.
        traces.prepare (background.image, overlay.image, geometry.plotArea(), scale, traceStyle (geometry));
        tracesChanged = true;
    }

    // Skipped when tick has already composed, or when the window merely needs the same picture
    // again.
    if (tracesChanged)
    {
        const float* values[] = { input.spectrum.data(), input.held.data(), output.spectrum.data(), output.held.data() };
        traces.compose (values, 4, quarrick::SpectrumTrace::numBands);
        tracesChanged = false;
    }
    drawImage (g, traces.getFrame(), scale);
}

// Keeps the stacking order of the cached route, background, traces, overlay, but reads the current
// cut-offs and changes no cached state.
void SpaceScope::paintWithoutCache (juce::Graphics& g) const
{
    const int w = getWidth(), h = getHeight();
    if (! isPaintedAtAll (w, h))
        return;

    const auto geometry = scope::Geometry::forSize (w, h);
    paintBackground (g, geometry);
    if (hasPlot (geometry))
        paintTraces (g, geometry);
    paintOverlay (g, geometry, lowCutHz(), highCutHz());
}

void SpaceScope::renderLayer (Layer& layer, const LayerKey& key, const juce::Image& underneath,
                              const std::function<void (juce::Graphics&)>& painter)
{
    // Rounded up so that a fraction of a pixel at the edge is still covered: 401 units at scale
    // 1.25 are 501.25 and take 502 pixels. The lower limit avoids an image without size.
    const int pixelWidth = std::max (1, (int) std::ceil ((float) key.width * key.scale));
    const int pixelHeight = std::max (1, (int) std::ceil ((float) key.height * key.scale));

    // An image of the right size is reused but must be cleared, because translucent colours would
    // otherwise build up over the old content.
    if (layer.image.getWidth() == pixelWidth && layer.image.getHeight() == pixelHeight)
        layer.image.clear (layer.image.getBounds());
    else
        layer.image = juce::Image (juce::Image::ARGB, pixelWidth, pixelHeight, true);

    juce::Graphics lg (layer.image);
    // The image underneath is already in physical pixels, so it is drawn before the scale is
    // added; the painter after it works in component units.
    if (underneath.isValid())
        lg.drawImageAt (underneath, 0, 0);
    lg.addTransform (juce::AffineTransform::scale (key.scale));
    painter (lg);
    layer.key = key;
    layer.valid = true;
}

void SpaceScope::drawLayer (juce::Graphics& g, const Layer& layer)
{
    drawImage (g, layer.image, layer.key.scale);
}

void SpaceScope::drawImage (juce::Graphics& g, const juce::Image& image, float scale)
{
    // Images are drawn with the opacity of the current colour.
    g.setOpacity (1.0f);
    // The layer holds physical pixels while g works in component units. Shrinking by the inverse
    // scale puts an 800-pixel image made at scale 2 onto 400 units, one image pixel to each screen
    // pixel.
    if (scale == 1.0f)
        g.drawImageAt (image, 0, 0);
    else
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale));
}

scope::TraceCompositor::Style SpaceScope::traceStyle (const scope::Geometry& geometry)
{
    // The same layers, colours and widths as paintTraces draws with the framework's strokes.
    const auto area = geometry.plotArea();
    const auto accent = palette::accent;
    // These numbers index the array given to compose, so reordering them means reordering the
    // arrays in tick and paint.
    enum
    {
        in,
        heldIn,
        out,
        heldOut
    };

    scope::TraceCompositor::Style style;
    style.filledTrace = out;
    style.fill = { accent.withAlpha (0.26f), area.getX(), area.getY(), accent.withAlpha (0.0f), area.getX(), area.getBottom(), false };
    // The output appears twice, as a wide faint stroke for the glow and a narrow one on top. A
    // change to a width or an opacity here has to be made in paintTraces too.
    style.strokes = { { in, 1.4f, inputColour.withAlpha (0.4f) },
                      { heldIn, 1.0f, inputColour.withAlpha (0.2f) },
                      { out, 5.0f, accent.withAlpha (0.18f) },
                      { out, 1.7f, accent },
                      { heldOut, 1.0f, accent.withAlpha (0.34f) } };
    return style;
}

void SpaceScope::paintBackground (juce::Graphics& g, const scope::Geometry& geometry) const
{
    const auto fw = (float) getWidth(), fh = (float) getHeight();
    g.setColour (palette::well);
    g.fillRoundedRectangle (0.0f, 0.0f, fw, fh, 6.0f);
    g.setGradientFill ({ bodyTopColour, 0.0f, 0.0f, bodyBottomColour, 0.0f, fh, false });
    // Inset by one unit with a slightly smaller radius, which leaves the well colour visible as a
    // thin rim.
    g.fillRoundedRectangle (1.0f, 1.0f, std::max (fw - 2.0f, 0.0f), std::max (fh - 2.0f, 0.0f), 5.4f);

    g.setColour (juce::Colours::white.withAlpha (0.045f));
    g.drawHorizontalLine (1, 6.0f, fw - 6.0f);

    if (! hasPlot (geometry))
        return;

    const float pw = geometry.plotWidth, ph = geometry.plotHeight;
    const auto verticalLine = [&] (float hz) { g.drawVerticalLine (juce::roundToInt (scope::frequencyToX (hz, pw)), scope::plotTop, ph + scope::plotTop); };

    g.setColour (juce::Colours::white.withAlpha (0.07f));
    for (auto hz : majorGridHz)
        verticalLine (hz);

    g.setColour (juce::Colours::white.withAlpha (0.028f));
    // Doubles from 30 Hz, giving ten faint lines from 30 up to 15360 Hz; the next, 30720, lies
    // past the axis.
    for (float hz = 30.0f; hz < scope::maxFrequencyHz; hz *= 2.0f)
        verticalLine (hz);

    g.setColour (juce::Colours::white.withAlpha (0.042f));
    // Rounded to whole units so that the one-unit lines stay sharp.
    for (auto db : gridLevelsDb)
        g.fillRect (scope::plotLeft, (float) juce::roundToInt (scope::levelY (db, ph)), pw, 1.0f);
}

void SpaceScope::paintOverlay (juce::Graphics& g, const scope::Geometry& geometry, float lowHz, float highHz) const
{
    if (hasPlot (geometry))
    {
        paintFilter (g, geometry, lowHz, highHz);
        paintLabels (g, geometry);
    }

    const auto fw = (float) getWidth(), fh = (float) getHeight();
    g.setColour (palette::outline.withAlpha (0.95f));
    // The half-unit inset centres the stroke inside the edge, so its outer half is not clipped
    // away.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (fw - 1.0f, 0.0f), std::max (fh - 1.0f, 0.0f), 6.0f, 1.0f);
}

void SpaceScope::paintTraces (juce::Graphics& g, const scope::Geometry& geometry) const
{
    const auto area = geometry.plotArea();
    const auto accent = palette::accent;
    constexpr int n = quarrick::SpectrumTrace::numBands;

    const auto outputPath = scope::spectrumPath (output.spectrum.data(), n, area);
    const auto heldOutputPath = scope::spectrumPath (output.held.data(), n, area);
    const auto inputPath = scope::spectrumPath (input.spectrum.data(), n, area);
    const auto heldInputPath = scope::spectrumPath (input.held.data(), n, area);

    // The fill closes a copy along the bottom of the plot. The original stays open, otherwise its
    // strokes would also run down the sides and along the base.
    auto outputArea = outputPath;
    outputArea.lineTo (area.getRight(), area.getBottom());
    outputArea.lineTo (area.getX(), area.getBottom());
    outputArea.closeSubPath();
    g.setGradientFill ({ accent.withAlpha (0.26f), area.getX(), area.getY(), accent.withAlpha (0.0f), area.getX(), area.getBottom(), false });
    g.fillPath (outputArea);

    g.setColour (inputColour.withAlpha (0.4f));
    g.strokePath (inputPath, roundStroke (1.4f));
    g.setColour (inputColour.withAlpha (0.2f));
    g.strokePath (heldInputPath, roundStroke (1.0f));

    g.setColour (accent.withAlpha (0.18f));
    g.strokePath (outputPath, roundStroke (5.0f));
    g.setColour (accent);
    g.strokePath (outputPath, roundStroke (1.7f));
    g.setColour (accent.withAlpha (0.34f));
    g.strokePath (heldOutputPath, roundStroke (1.0f));
}

void SpaceScope::paintFilter (juce::Graphics& g, const scope::Geometry& geometry, float lowHz, float highHz) const
{
    const float pw = geometry.plotWidth, ph = geometry.plotHeight;
    const auto accent = palette::accent;
    const float xL = scope::frequencyToX (lowHz, pw), xH = scope::frequencyToX (highHz, pw);

    // Skipped when the cut-offs meet or cross, as there is no passband to tint and the width would
    // not be positive.
    if (xH > xL + 1.0f)
    {
        g.setGradientFill ({ accent.withAlpha (0.055f), xL, scope::plotTop, accent.withAlpha (0.02f), xH, scope::plotTop, false });
        g.fillRect (xL, scope::plotTop, xH - xL, ph);
    }

    // About one point per unit of width, with at least two steps so that the division below is
    // valid.
    const int steps = std::max (juce::roundToInt (pw), 2);
    juce::Path curve;
    curve.preallocateSpace (3 * (steps + 1));
    for (int j = 0; j <= steps; ++j)
    {
        const float t = (float) j / (float) steps;
        // 1000 is maxFrequencyHz / minFrequencyHz and has to change with them. t = 0 gives 20 Hz,
        // t = 1 gives 20 kHz.
        const float y = scope::responseY (lowHz, highHz, scope::minFrequencyHz * std::pow (1000.0f, t), ph);
        if (j == 0)
            curve.startNewSubPath (scope::plotLeft, y);
        else
            curve.lineTo (scope::plotLeft + t * pw, y);
    }
    g.setColour (curveColour.withAlpha (0.12f));
    g.strokePath (curve, roundStroke (3.4f));
    g.setColour (curveColour.withAlpha (0.62f));
    g.strokePath (curve, roundStroke (1.4f));

    const auto paintHandle = [&] (int target, float hz, float x) {
        const bool active = dragTarget == target || hoverTarget == target;
        // Taken from the combined curve, so the circle sits at the height of the line. With the
        // cut-offs far apart that is about -3 dB, some 18 percent of the height below the top.
        const float yh = scope::responseY (lowHz, highHz, hz, ph);

        // The guide marks the true cut-off and is left out within one unit of the plot's edges,
        // where it would merge with the border.
        if (x > scope::plotLeft + 1.0f && x < pw + scope::plotLeft - 1.0f)
        {
            juce::Path guide, dashed;
            guide.startNewSubPath (x, scope::plotTop);
            guide.lineTo (x, ph + scope::plotTop);
            const float dashes[] = { 2.0f, 3.0f };
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, guide, dashes, 2);
            g.setColour (guideColour.withAlpha (0.25f));
            g.strokePath (dashed, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }

        // Keeps the circle's centre six units inside the plot, whose edges are at 32 and pw + 32,
        // so a cut-off at 20 Hz is drawn at 38. Its height still belongs to the unshifted
        // frequency.
        const float hx = x < 38.0f ? 38.0f : std::min (x, pw + 26.0f);
        const float outer = active ? 9.0f : 6.5f;
        const float dot = active ? 3.2f : 2.5f;
        g.setColour (accent.withAlpha (active ? 0.34f : 0.2f));
        g.fillEllipse (hx - outer, yh - outer, 2.0f * outer, 2.0f * outer);
        g.setColour (accent);
        g.drawEllipse (hx - outer, yh - outer, 2.0f * outer, 2.0f * outer, 1.3f);
        g.setColour (handleDotColour);
        g.fillEllipse (hx - dot, yh - dot, 2.0f * dot, 2.0f * dot);
    };
    paintHandle (scope::lowCut, lowHz, xL);
    paintHandle (scope::highCut, highHz, xH);

    g.setFont (monoFont (9.5f, 0.04f));
    g.setColour (accent.withAlpha (0.9f));
    // The separator is a middle dot given as UTF-8 bytes, so it needs CharPointer_UTF8. The box
    // ends 72 units before the plot's right edge and leaves room for OUT and IN, which paintLabels
    // places there.
    g.drawFittedText ("HP " + scope::frequencyText (lowHz) + juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  LP ")) + scope::frequencyText (highHz),
                      juce::roundToInt (pw + scope::plotLeft) - 252, 6, 180, 12, juce::Justification::centredRight, 1);
}

void SpaceScope::paintLabels (juce::Graphics& g, const scope::Geometry& geometry) const
{
    const float pw = geometry.plotWidth, ph = geometry.plotHeight;
    const auto muted = palette::textMuted;
    const int right = juce::roundToInt (pw + scope::plotLeft);

    g.setFont (uiFont (8.0f, 0.0f, juce::Font::plain));
    g.setColour (muted.withAlpha (0.7f));
    for (const auto& label : frequencyLabels)
        g.drawFittedText (label.text, juce::roundToInt (scope::frequencyToX (label.hz, pw)) - 15, juce::roundToInt (ph + scope::plotTop) + 1,
                          30, 10, juce::Justification::centred, 1);

    g.setColour (muted.withAlpha (0.55f));
    for (auto db : gridLevelsDb)
        g.drawFittedText (juce::String (juce::roundToInt (db)), 3, juce::roundToInt (scope::levelY (db, ph)) - 5, 22, 10,
                          juce::Justification::centredRight, 1);

    g.setFont (uiFont (8.0f, 0.12f, juce::Font::bold));
    // The two words serve as the legend, each in the colour of its trace.
    g.setColour (palette::accent);
    g.drawFittedText ("OUT", right - 54, 7, 24, 10, juce::Justification::centredRight, 1);
    g.setColour (inputColour.withAlpha (0.85f));
    g.drawFittedText ("IN", right - 24, 7, 24, 10, juce::Justification::centredRight, 1);

    g.setFont (uiFont (8.5f, 0.14f, juce::Font::bold));
    g.setColour (muted.withAlpha (0.85f));
    g.drawFittedText ("SPECTRUM & TONE", 36, 7, 120, 10, juce::Justification::centredLeft, 1);
}
