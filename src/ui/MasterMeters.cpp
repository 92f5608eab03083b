/*
 * Shows one smoothed level as a horizontal bar beside a caption. The timer only works out whether
 * another smoothing step would change the bar and, if so, invalidates its strip; the step itself
 * is stored in paint, which then draws the backdrop and the bar. Channel 1 reads the output level
 * of the shared source and any other value reads the input level. The source is held by reference
 * and must outlive the meter.
 */
#include "MasterMeters.h"

#include "QuarrickLookAndFeel.h"

namespace
{
const juce::Colour inputBarColour { 0xff4fa8c8 };
const juce::Colour hotTipColour = juce::Colours::white.withAlpha (0.7f);
// Share of the old level kept per falling step: from 1 towards 0 it goes to 0.86, then about 0.74.
constexpr float fallKeep = 0.86f;
constexpr float hotTipWidth = 2.5f;
} // namespace

MasterMeters::MasterMeters (SpaceScope& s, int ch)
    : source (s), channel (ch)
{
    setInterceptsMouseClicks (false, false);
    // Opaque over a cached backdrop: a repaint does not make the window paint its panel again.
    setOpaque (true);
    startTimer (tickIntervalMs);
}

MasterMeters::~MasterMeters() = default;

void MasterMeters::setMirrored (bool shouldBeMirrored)
{
    mirrored = shouldBeMirrored;
    // The caption and the track swap sides, so the whole component is repainted, not just the
    // strip.
    repaint();
}

float MasterMeters::nextDisplayLevel (float displayed, float level) noexcept
{
    if (level > displayed)
        return level;
    return fallKeep * displayed + (1.0f - fallKeep) * level;
}

float MasterMeters::sourceLevel() const noexcept
{
    return channel == 1 ? source.getOutputLevel() : source.getInputLevel();
}

void MasterMeters::timerCallback()
{
    // A bar at rest would look the same after another step; nothing outside its strip ever changes.
    if (nextDisplayLevel (displayLevel, sourceLevel()) != displayLevel)
        repaint (barArea (getWidth(), getHeight()));
}

juce::Rectangle<int> MasterMeters::barArea (int width, int height) noexcept
{
    const float barH = std::min (12.0f, (float) height);
    // Rounds outwards so that partly covered rows are repainted too: at height 15 the bar runs
    // from 1.5 to 13.5 and the strip covers rows 1 to 13.
    return juce::Rectangle<float> (0.0f, ((float) height - barH) / 2.0f, (float) width, barH).getSmallestIntegerContainer();
}

void MasterMeters::paint (juce::Graphics& g)
{
    displayLevel = nextDisplayLevel (displayLevel, sourceLevel());
    backdrop.draw (g, *this);
    paintLevelBar (g, getWidth(), getHeight(), displayLevel, channel, mirrored);
}

void MasterMeters::paintLevelBar (juce::Graphics& g, int width, int height, float level, int channel, bool mirrored)
{
    if (width < 24 || height < 10)
        return;

    const auto w = (float) width, h = (float) height;
    const auto barColour = channel == 1 ? palette::accent : inputBarColour;
    // Must match the height and position used in barArea, or a timer repaint would clip part of
    // the bar.
    const float barH = std::min (12.0f, h);
    const float barY = (h - barH) / 2.0f;
    const float captionW = std::min (w, 22.0f);

    g.setFont (uiFont (8.0f, 0.14f, juce::Font::bold));
    g.setColour (palette::textMuted.withAlpha (0.85f));
    g.drawFittedText (channel == 1 ? "OUT" : "IN",
                      juce::roundToInt (mirrored ? w - captionW : 0.0f), juce::roundToInt (barY),
                      juce::roundToInt (captionW), juce::roundToInt (barH),
                      mirrored ? juce::Justification::centredRight : juce::Justification::centredLeft, 1);

    // With w = 100 the caption takes 22 and the gap 2, leaving a 76 pixel track that starts at 24,
    // or at 0 when mirrored.
    const float trackW = std::max (w - captionW - 2.0f, 0.0f);
    const float trackX = mirrored ? 0.0f : captionW + 2.0f;
    g.setColour (palette::well);
    g.fillRoundedRectangle (trackX, barY, trackW, barH, 2.0f);
    g.setColour (palette::outline.withAlpha (0.85f));
    g.drawRoundedRectangle (trackX + 0.5f, barY + 0.5f, std::max (trackW - 1.0f, 0.0f), std::max (barH - 1.0f, 0.0f), 2.0f, 1.0f);

    const float fillW = juce::jlimit (0.0f, 1.0f, level) * trackW;
    // The fill loses a pixel on each side below, so nothing would be left of one this narrow.
    if (fillW <= 1.5f)
        return;

    // A mirrored fill is measured back from the track's right end: 38 of 76 pixels start at 38 and
    // grow leftwards.
    const float left = mirrored ? trackX + trackW - fillW : trackX;
    const juce::Rectangle<float> r { left + 1.0f, barY + 1.0f, std::max (fillW - 2.0f, 0.0f), std::max (barH - 2.0f, 0.0f) };
    // The faint end stays by the caption and the full colour follows the moving tip, whichever way
    // the bar grows.
    const float dimX = mirrored ? r.getRight() : r.getX();
    const float tipX = mirrored ? r.getX() : r.getRight();
    g.setGradientFill ({ barColour.withAlpha (0.45f), dimX, r.getY(), barColour, tipX, r.getY(), false });
    g.fillRoundedRectangle (r, 1.2f);

    if (level > hotLevel)
    {
        g.setColour (hotTipColour);
        // The tip lies within the last 2.5 pixels of the bar's moving end, so it does not lengthen
        // it.
        g.fillRoundedRectangle (mirrored ? r.getX() : r.getRight() - hotTipWidth, r.getY(), hotTipWidth, r.getHeight(), 1.2f);
    }
}
