/*
 * Shows a smoothed gain reduction that is polled from the processor on a timer. Each tick advances
 * the displayed value and asks for a repaint if it moved; paint advances it once more and hands it
 * to a static drawing routine that needs no component. Values are in dB and at or below zero, so a
 * smaller number means more reduction.
 */
#include "DuckingMeter.h"

#include "processor/PluginProcessor.h"
#include "QuarrickLookAndFeel.h"

namespace
{
// Share of the old value kept per release step: from -10 towards 0 the display goes to -8.2, then
// about -6.7.
constexpr float releaseKeep = 0.82f;
constexpr float textThresholdDb = -0.05f;
} // namespace

DuckingMeter::DuckingMeter (QuarrickSpaceAudioProcessor& p)
    : processor (p)
{
    setInterceptsMouseClicks (false, false);
    // Opaque over a cached backdrop: a repaint does not make the window paint its panel again.
    setOpaque (true);
    startTimer (tickIntervalMs);
}

DuckingMeter::~DuckingMeter() = default;

float DuckingMeter::nextDisplayReductionDb (float displayedDb, float reductionDb) noexcept
{
    if (reductionDb < displayedDb)
        return reductionDb;
    return releaseKeep * displayedDb + (1.0f - releaseKeep) * reductionDb;
}

juce::String DuckingMeter::reductionText (float displayedDb)
{
    if (displayedDb < textThresholdDb)
        return juce::String (juce::roundToInt (displayedDb)) + "dB";
    return "GR";
}

void DuckingMeter::step() noexcept
{
    // The clamp turns a positive reading into 0, so the displayed value never rises above zero.
    displayReductionDb = nextDisplayReductionDb (displayReductionDb, std::min (processor.getDuckingReductionDb(), 0.0f));
}

void DuckingMeter::timerCallback()
{
    const float before = displayReductionDb;
    step();
    // With no reduction a step from 0 gives 0 again, so an idle meter asks for no repaint.
    if (displayReductionDb != before)
        repaint();
}

void DuckingMeter::paint (juce::Graphics& g)
{
    // Drawn before the size check because an opaque component must cover its whole area, even when
    // too small for a bar.
    backdrop.draw (g, *this);
    if (getWidth() < 12 || getHeight() < 6)
        return;

    step();
    paintReduction (g, getWidth(), getHeight(), displayReductionDb);
}

void DuckingMeter::paintReduction (juce::Graphics& g, int width, int height, float displayedDb)
{
    if (width < 12 || height < 6)
        return;

    const auto w = (float) width, h = (float) height;
    // Fraction of full scale: -9 dB gives 0.5, and anything beyond -18 dB stays at 1.
    const float f = juce::jlimit (0.0f, 1.0f, std::abs (displayedDb) / fullScaleDb);

    g.setColour (palette::well);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 2.0f);
    g.setColour (palette::outline.withAlpha (0.85f));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 2.0f, 1.0f);

    if (f > 0.01f)
    {
        // The bar lies inside a one pixel border: a width of 62 at 0.5 gives 30 pixels. The
        // gradient ends where the bar does, so its tip has the full colour.
        const float barW = std::max ((w - 2.0f) * f, 1.0f);
        g.setGradientFill ({ palette::amber.withAlpha (0.45f), 1.0f, 1.0f, palette::amber, barW + 1.0f, 1.0f, false });
        g.fillRoundedRectangle (1.0f, 1.0f, barW, std::max (h - 2.0f, 0.0f), 1.2f);
    }

    g.setFont (uiFont (7.0f, 0.04f, juce::Font::bold));
    g.setColour (palette::textMuted.withAlpha (0.9f));
    g.drawFittedText (reductionText (displayedDb), 0, 0, width, height, juce::Justification::centred, 1, 0.75f);
}
