#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What a component's parent paints under it (the parent's own painting, without its other children),
    kept as an image at the screen's pixel scale. An opaque component that draws this first repaints
    without making the window paint everything under it again. It is rebuilt when the component moves,
    the parent changes size or the scale changes, so the parent's painting must depend only on its size
    (as the editor's does). */
class ParentBackdrop
{
public:
    /** Brings the image up to date for the component at a pixel scale; true when it was painted again. */
    bool update (const juce::Component&, float scale);

    /** Physical pixels; transparent when the component has no parent. */
    const juce::Image& getImage() const noexcept { return image; }

    /** Updates the image and draws it over the component's bounds. */
    void draw (juce::Graphics&, const juce::Component&);

private:
    juce::Image image;
    const juce::Component* parent = nullptr;
    juce::Rectangle<int> bounds, parentBounds;
    float scale = 0.0f;
};
