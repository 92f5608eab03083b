#pragma once

#include <juce_graphics/juce_graphics.h>

/** The dark header band with the violet-to-cyan accent line and its glow under it. */
void paintHeaderBand (juce::Graphics& g, juce::Rectangle<int> band, juce::Rectangle<int> line);

/** "[ ~ QUARRICK // LAB ]" on the left of the header; draws nothing in an area under 80 x 16. */
void paintBrandMark (juce::Graphics& g, juce::Rectangle<int> area);

/** The product chip on the right of the header: accent dot, "SPACE" and the version. */
void paintProductChip (juce::Graphics& g, juce::Rectangle<int> area);
