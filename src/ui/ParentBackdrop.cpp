/*
 * Caches the part of a parent's painting that lies under a component. Drawing asks the graphics
 * context for its pixel scale, lets update rebuild the image if the parent, either set of bounds
 * or the scale differs from the stored ones, then copies it at one image pixel per physical pixel.
 */
#include "ParentBackdrop.h"

namespace
{
bool isOpaque (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            if (data.getPixelColour (x, y).getAlpha() != 255)
                return false;
    return true;
}
} // namespace

bool ParentBackdrop::update (const juce::Component& component, float newScale)
{
    auto* newParent = component.getParentComponent();
    const auto newBounds = component.getBoundsInParent();
    const auto newParentBounds = newParent != nullptr ? newParent->getLocalBounds() : juce::Rectangle<int>();
    // A default image is invalid, so the first call gets past this check and paints.
    if (image.isValid() && newParent == parent && newBounds == bounds && newParentBounds == parentBounds && newScale == scale)
        return false;

    // The pointer is kept for comparison and is not dereferenced later.
    parent = newParent;
    bounds = newBounds;
    parentBounds = newParentBounds;
    scale = newScale;

    // Rounded up so a fraction of a pixel is still covered: 33 at scale 1.5 gives 50. The minimum
    // of 1 keeps the image valid for an empty component.
    const int w = std::max (1, (int) std::ceil ((float) bounds.getWidth() * scale));
    const int h = std::max (1, (int) std::ceil ((float) bounds.getHeight() * scale));
    image = juce::Image (juce::Image::ARGB, w, h, true);
    if (auto* p = component.getParentComponent())
    {
        {
            juce::Graphics g (image);
            // Moves first, then scales: for a component at (20, 10) and scale 2, the parent's
            // point (30, 10) lands on (20, 0).
            g.addTransform (juce::AffineTransform::translation ((float) -bounds.getX(), (float) -bounds.getY()).scaled (scale));
            // Calling paint directly leaves the children out, so the component being drawn is not
            // entered again from here.
            p->paint (g);
        }
        // Without alpha the framework draws it as a plain copy.
        if (isOpaque (image))
            image = image.convertedToFormat (juce::Image::RGB);
    }
    return true;
}

void ParentBackdrop::draw (juce::Graphics& g, const juce::Component& component)
{
    const float physicalScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    update (component, physicalScale);

    // Images are drawn with the opacity of the current colour.
    g.setOpacity (1.0f);
    if (physicalScale == 1.0f)
        g.drawImageAt (image, 0, 0);
    else
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / physicalScale));
}
