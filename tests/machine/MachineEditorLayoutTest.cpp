/*
 * Pins the editor layout computed by layoutEditorFrame and layoutMachineGrid to exact pixel
 * rectangles at the fixed editor size. It also checks that editorBadgeArea keeps the header badge
 * clear of every header control, and that very small sizes never yield negative widths or heights.
 */
#include "machine/MachineEditorLayout.h"
#include "shared/ui/EditorBackground.h"

#include <gtest/gtest.h>

namespace vantorel::machine
{
namespace
{
using Rect = juce::Rectangle<int>;

TEST (MachineEditorLayout, EveryRectangleAtTheFixedSize)
{
    const auto frame = layoutEditorFrame (editorWidth, editorHeight);
    // The grid is derived from the frame, so any change to frame.content moves every knob below.
    const auto grid = layoutMachineGrid (frame);

    struct Case
    {
        const char* what;
        Rect actual;
        Rect expected;
    };

    // Header controls run right to left from x 680: about, bypass 8 px before it, the quality box
    // 10 px before that, its label flush against the box, and studio 12 px before the label. Grid
    // knobs are 138 square in columns at x 72 and 250, with rows 166 apart (138 knob, 16 caption,
    // 12 gap). Each caption sits directly under its knob, for example 71 + 138 = 209.
    const Case cases[] = {
        { "about button", frame.aboutButton, { 652, 13, 28, 28 } },
        { "bypass button", frame.bypassButton, { 566, 13, 78, 28 } },
        { "quality box", frame.qualityBox, { 434, 13, 122, 28 } },
        { "quality label", frame.qualityLabel, { 384, 13, 50, 28 } },
        { "studio button", frame.studioButton, { 248, 13, 124, 28 } },
        { "footer", frame.footerArea, { 24, 574, 652, 38 } },
        { "content", frame.content, { 24, 70, 652, 488 } },
        { "level meter", frame.levelMeter, { 452, 70, 224, 308 } },
        { "level match", frame.levelMatchButton, { 452, 388, 224, 26 } },
        { "input knob", frame.inputKnob.knob, { 452, 428, 104, 114 } },
        { "input caption", frame.inputKnob.caption, { 452, 542, 105, 16 } },
        { "output knob", frame.outputKnob.knob, { 571, 428, 104, 114 } },
        { "output caption", frame.outputKnob.caption, { 571, 542, 105, 16 } },
        { "preamp", grid[0].knob, { 72, 71, 138, 138 } },
        { "preamp caption", grid[0].caption, { 72, 209, 138, 16 } },
        { "speed", grid[1].knob, { 250, 71, 138, 138 } },
        { "character", grid[2].knob, { 72, 237, 138, 138 } },
        { "compression caption", grid[3].caption, { 250, 375, 138, 16 } },
        { "air", grid[4].knob, { 72, 403, 138, 138 } },
        { "wow & flutter", grid[5].knob, { 250, 403, 138, 138 } },
        { "wow & flutter caption", grid[5].caption, { 250, 541, 138, 16 } },
    };

    // Printing both rectangles makes a failing case show the whole offset at once, not just the
    // fact that they differ.
    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.what << ": " << c.actual.toString() << " instead of " << c.expected.toString();

    // The header height is checked separately because it is a number, not a rectangle.
    EXPECT_EQ (frame.headerHeight, 54);
}

TEST (MachineEditorLayout, HeaderWordsAndBadgeNeverOverlapTheControls)
{
    const auto frame = layoutEditorFrame (editorWidth, editorHeight);
    const Rect controls[] = { frame.studioButton, frame.qualityLabel, frame.qualityBox, frame.bypassButton, frame.aboutButton };

    for (const auto* word : { "Machine", "Compressor", "Echo" })
    {
        // The second argument is the x where the first header control begins, so the badge must
        // fit to the left of the studio button.
        const auto badge = editorBadgeArea (word, frame.studioButton.getX());
        EXPECT_FALSE (badge.isEmpty()) << word;

        for (const auto& control : controls)
            EXPECT_FALSE (badge.intersects (control)) << word << ": badge " << badge.toString() << " on " << control.toString();
    }

    // With room before the first control the badge sits on the words' line.
    EXPECT_EQ (editorBadgeArea ("Machine", 600).getY(), 18);
}

TEST (MachineEditorLayout, TinySizesGiveNoNegativeAreas)
{
    // A 0 × 0 size is included so that every inset and subtraction in the layout is clamped rather
    // than allowed to go negative.
    for (const auto& [w, h] : { std::pair { 0, 0 }, std::pair { 10, 10 }, std::pair { 100, 60 } })
    {
        const auto frame = layoutEditorFrame (w, h);

        // Only these three areas are checked; they are the ones whose size is left over after the
        // fixed parts are taken out.
        for (const auto& r : { frame.footerArea, frame.content, frame.levelMeter })
        {
            EXPECT_GE (r.getWidth(), 0) << w << " x " << h;
            EXPECT_GE (r.getHeight(), 0) << w << " x " << h;
        }
    }
}

} // namespace
} // namespace vantorel::machine
