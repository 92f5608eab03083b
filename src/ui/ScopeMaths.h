#pragma once

#include <juce_graphics/juce_graphics.h>

/** Coordinates, filter curve and texts of the spectrum display, apart from any component. */
namespace quarrick::scope
{
inline constexpr float plotLeft = 32.0f;
inline constexpr float plotTop = 4.0f;
inline constexpr float minFrequencyHz = 20.0f;
inline constexpr float maxFrequencyHz = 20000.0f;
inline constexpr float curveFloorDb = -72.0f;
inline constexpr float curveCeilingDb = 12.0f;
inline constexpr float handleReachPixels = 18.0f;

enum Target
{
    none = 0,
    lowCut = 1,
    highCut = 2
};

/** Sizes derived from the component size: the drawn plot is 6 pixels narrower than the interaction width. */
struct Geometry
{
    float interactionWidth = 0.0f;
    float interactionHeight = 0.0f;
    float plotWidth = 0.0f;
    float plotHeight = 0.0f;

    static Geometry forSize (int width, int height) noexcept;
    juce::Rectangle<float> plotArea() const noexcept { return { plotLeft, plotTop, plotWidth, plotHeight }; }
};

/** 0 at 20 Hz, 1 at 20 kHz, logarithmic, clamped. */
float frequencyToPosition (float hz) noexcept;
/** Inverse of frequencyToPosition over a width of pixels starting at plotLeft, clamped to 20 Hz ... 20 kHz. */
float xToFrequency (float x, float width) noexcept;
/** x of a frequency over a width of pixels starting at plotLeft. */
float frequencyToX (float hz, float width) noexcept;

/** Magnitude in dB of a second-order Butterworth section at hz, floored at -72 dB. */
float cutResponseDb (bool highPass, float cutoffHz, float hz) noexcept;
/** Combined low-cut and high-cut response mapped to y inside a plot of the given height (-72 ... +12 dB). */
float responseY (float lowCutHz, float highCutHz, float hz, float plotHeight) noexcept;
/** y of a spectrum level line in dB (-72 ... 0 dB) inside a plot of the given height. */
float levelY (float db, float plotHeight) noexcept;

/** "120 Hz", "2.5 kHz", "20 kHz", "12.345 kHz". */
juce::String frequencyText (float hz);

/** Smooth curve through count values (0 ... 1, bottom to top) spread evenly across area. */
juce::Path spectrumPath (const float* values, int count, juce::Rectangle<float> area);
/** y of the curve that spectrumPath draws at numSamples evenly spaced x (firstX, firstX + stepX, ...; stepX > 0),
    each clamped to the area's width. */
void sampleSpectrumCurve (const float* values, int count, juce::Rectangle<float> area, float firstX, float stepX, int numSamples,
                          float* ys) noexcept;
/** y of the curve that spectrumPath draws, at an x inside the area (clamped to it). */
float spectrumCurveY (const float* values, int count, juce::Rectangle<float> area, float x) noexcept;

/** The handle whose 36-pixel zone holds x, the low cut winning a tie; none when the display is too narrow. */
Target handleAt (float x, float interactionWidth, float lowCutHz, float highCutHz) noexcept;
/** What a press grabs: a handle, or else the nearer half's filter when the point lies in the plot. */
Target pressTarget (juce::Point<float> position, const Geometry& geometry, float lowCutHz, float highCutHz) noexcept;
} // namespace quarrick::scope
