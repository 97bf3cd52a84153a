#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vantorel
{

/** The editors' background (gradient, per-row line texture, sheen, vignette), rendered once
    per size and blitted on each paint. The texture's seed is fixed, so every editor and every
    size shows the same pattern. Returns an invalid image when either side is below 1. */
juce::Image renderEditorBackground (int width, int height);

/** Paints the header over the background: its fading strip, the accent line, the brand word,
    the product word and the "BETA" badge. The badge is placed and sized from the measured
    text widths; when it would reach headerControlsX (the leftmost header control) it is
    raised above the controls' row, so it never overlaps a control whatever the font metrics. */
void paintEditorHeader (juce::Graphics& g, int width, int height, const juce::String& productWord, int headerControlsX);

/** Where paintEditorHeader puts the badge. */
juce::Rectangle<int> editorBadgeArea (const juce::String& productWord, int headerControlsX);

} // namespace vantorel
