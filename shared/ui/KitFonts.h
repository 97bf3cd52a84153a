#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vantorel
{

/** The default sans typeface at this height, plain. */
juce::Font regularFont (float height);

/** The default sans typeface at this height, bold. */
juce::Font boldFont (float height);

/** The default sans typeface in its slanted style (see boldItalicFont). */
juce::Font italicFont (float height);

/** The default sans typeface in its bold slanted style. Typefaces name that style differently
    ("Bold Italic", "Bold Oblique"); asking for one the face lacks silently gives an upright
    font, so the style is picked from the face's own list. */
juce::Font boldItalicFont (float height);

} // namespace vantorel
