#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vantorel
{

/** A knob's place and its caption's place. */
struct KnobCell
{
    juce::Rectangle<int> knob;
    juce::Rectangle<int> caption;
};

/** Where the parts every editor shares go: the header controls, the footer, the content
    area, and the right-hand column with the meters, "Level Match" and the input and output
    knobs. Integer layout; halving truncates toward zero. */
struct EditorFrameLayout
{
    int headerHeight = 0;

    // Header row, placed from the right edge.
    juce::Rectangle<int> aboutButton, bypassButton, qualityBox, qualityLabel, studioButton;

    juce::Rectangle<int> footerArea;
    juce::Rectangle<int> content;

    // Right-hand column.
    int columnWidth = 0;
    juce::Rectangle<int> levelMeter, levelMatchButton;
    KnobCell inputKnob, outputKnob;
};

EditorFrameLayout layoutEditorFrame (int width, int height);

/** The header's height for an editor of this height. */
int editorHeaderHeight (int height) noexcept;

} // namespace vantorel
