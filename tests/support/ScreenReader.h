#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vantorel::test
{

/** What the X server shows on $DISPLAY, read through a connection of its own: the root window's
    pixels (what is on screen, whoever drew it) and the window holding the keyboard focus. */
class ScreenReader
{
public:
    ScreenReader();
    ~ScreenReader();

    bool isOpen() const noexcept { return display != nullptr; }

    /** The screen's pixels in this area (screen coordinates, clipped to the screen), opaque RGB;
        an invalid image when nothing of it is on screen. */
    juce::Image grab (juce::Rectangle<int> area) const;

    /** The X window that receives the keyboard, or 0 for none. */
    juce::uint64 focusedWindow() const;

    /** Where the X server shows this (existing) window, in screen coordinates; empty while it
        is not viewable (it or a window it sits in unmapped: with a window manager, until the
        manager has taken the window in). */
    juce::Rectangle<int> viewableArea (juce::uint64 window) const;

private:
    void* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ScreenReader)
};

} // namespace vantorel::test
