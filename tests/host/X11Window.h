#pragma once

// What a test host reads back from the X server about the windows it embeds a plug-in's editor in.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace quarrick::host
{
/** The pixels of an area of a window (its children's included), row by row. */
inline std::vector<unsigned long> windowPicture (Display* display, Window window, int x, int y, int width, int height)
{
    XSync (display, False);
    std::vector<unsigned long> pixels;
    if (auto* image = XGetImage (display, window, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
    {
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back (XGetPixel (image, column, row));
        XDestroyImage (image);
    }
    return pixels;
}

/** Whether the editor's own window inside `parent` is mapped: clicks before that land on the parent. */
inline bool hasViewableChild (Display* display, Window parent)
{
    Window root = 0, parentOfParent = 0, *children = nullptr;
    unsigned int count = 0;
    bool viewable = false;
    if (XQueryTree (display, parent, &root, &parentOfParent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes;
            viewable = viewable || (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable);
        }
        XFree (children);
    }
    return viewable;
}
} // namespace quarrick::host
