#pragma once

#include <juce_core/juce_core.h>

namespace vantorel::test
{

/** Gives this test process a private X display: Xvfb with openbox as its window manager (JUCE's
    windows need one), started on first use and kept until the process ends, so that editors and
    dialogs open as real windows. Call before anything in the process opens a window.

    Returns an empty string when the display is ready, else why not (a tool is missing, Xvfb did
    not start). Message thread. */
juce::String useVirtualDisplay();

} // namespace vantorel::test
