#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** Bounds for text that arrives from the maker's service before it becomes widgets. The service
    is outside our control: a runaway or hostile answer must never build thousands of labels or a
    dialog taller than the screen. */
namespace networkTextLimits
{
constexpr int titleChars = 120;
constexpr int newsBodyChars = 4000;
constexpr int newsPieces = 400;
constexpr int newsRows = 20;
constexpr int notesChars = 1200;
constexpr int notesLines = 12;
constexpr int versionChars = 32;
constexpr int ctaChars = 80;
} // namespace networkTextLimits

/** The ellipsis that marks text cut short. */
juce::String ellipsis();

/** The text cut to at most maxLines lines and maxChars characters (the ellipsis included), with
    an ellipsis where anything was cut. Text within both bounds comes back unchanged. */
juce::String boundText (const juce::String& text, int maxChars, int maxLines);

/** One-line texts (titles, version, call-to-action): line breaks and other control characters
    become spaces, then the text is cut to maxChars. */
juce::String boundLine (const juce::String& text, int maxChars);

} // namespace vantorel
