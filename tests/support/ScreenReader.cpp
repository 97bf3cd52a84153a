/*
 * Implements ScreenReader over its own Xlib connection, opened from $DISPLAY by the constructor
 * and closed by the destructor. When the open fails, every query returns an empty result. The
 * connection is kept as void* and cast back by xDisplay. grab clips the area to the default
 * screen, reads the root window's pixels with XGetImage and converts each pixel to RGB through the
 * image's channel masks. focusedWindow reports the input focus with PointerRoot as 0. viewableArea
 * gives a mapped window's root-relative position and size.
 */
#include "ScreenReader.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vantorel::test
{
namespace
{
Display* xDisplay (void* d)
{
    return static_cast<Display*> (d);
}

/** The value of one colour channel of a pixel, scaled to 8 bits, from the visual's mask. */
juce::uint8 channel (unsigned long pixel, unsigned long mask)
{
    // With a zero mask, the shift search below would never find a set bit.
    if (mask == 0)
        return 0;

    int shift = 0;

    // Shifts down to the mask's lowest set bit. For example, mask 0xF800 gives shift 11 and max
    // 31, so a channel value of 31 maps to 31·255/31 = 255. For an 8-bit mask 0xFF00, the value
    // passes through unchanged.
    while (((mask >> shift) & 1u) == 0)
        ++shift;

    const auto max = mask >> shift;
    return static_cast<juce::uint8> (((pixel & mask) >> shift) * 255u / max);
}
} // namespace

ScreenReader::ScreenReader()
    : display (XOpenDisplay (nullptr))
{
}

ScreenReader::~ScreenReader()
{
    if (display != nullptr)
        XCloseDisplay (xDisplay (display));
}

juce::Image ScreenReader::grab (juce::Rectangle<int> area) const
{
    if (display == nullptr)
        return {};

    auto* d = xDisplay (display);
    const auto screen = DefaultScreen (d);
    // The rectangle built from width and height sits at the origin, so this clips the request to
    // the root window. An area wholly off screen then returns an invalid image.
    const auto visible = area.getIntersection ({ DisplayWidth (d, screen), DisplayHeight (d, screen) });

    if (visible.isEmpty())
        return {};

    auto* pixels = XGetImage (d, RootWindow (d, screen), visible.getX(), visible.getY(),
                              static_cast<unsigned> (visible.getWidth()),
                              static_cast<unsigned> (visible.getHeight()), AllPlanes, ZPixmap);

    if (pixels == nullptr)
        return {};

    // The image need not be cleared, since the loop below writes every pixel.
    juce::Image image (juce::Image::RGB, visible.getWidth(), visible.getHeight(), false);
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < visible.getHeight(); ++y)
        for (int x = 0; x < visible.getWidth(); ++x)
        {
            const auto p = XGetPixel (pixels, x, y);
            out.setPixelColour (x, y,
                                juce::Colour (channel (p, pixels->red_mask), channel (p, pixels->green_mask),
                                              channel (p, pixels->blue_mask)));
        }

    // XGetImage allocated this image, and it is freed once the copy is done.
    XDestroyImage (pixels);
    return image;
}

juce::uint64 ScreenReader::focusedWindow() const
{
    if (display == nullptr)
        return 0;

    Window focus = 0;
    int revertTo = 0;
    XGetInputFocus (xDisplay (display), &focus, &revertTo);
    // PointerRoot means the focus follows the pointer, and it is reported as no window. None is
    // already 0.
    return focus == PointerRoot ? 0 : static_cast<juce::uint64> (focus);
}

juce::Rectangle<int> ScreenReader::viewableArea (juce::uint64 window) const
{
    if (display == nullptr || window == 0)
        return {};

    auto* d = xDisplay (display);
    const auto w = static_cast<Window> (window);
    XWindowAttributes attributes {};
    Window child = 0;
    int x = 0, y = 0;

    // IsViewable holds only when the window and all its ancestors are mapped.
    // XTranslateCoordinates then gives the window's origin in root coordinates.
    if (XGetWindowAttributes (d, w, &attributes) == 0 || attributes.map_state != IsViewable
        || ! XTranslateCoordinates (d, w, attributes.root, 0, 0, &x, &y, &child))
        return {};

    return { x, y, attributes.width, attributes.height };
}

} // namespace vantorel::test
