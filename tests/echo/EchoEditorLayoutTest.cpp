/*
 * Checks the Echo editor's fixed-size layout pixel by pixel: layoutEditorFrame gives the header
 * controls, footer, content and the right-hand meter and knob column, and layoutProductGrid splits
 * the frame into twelve knob cells, row by row. Each rectangle is compared with an exact value, so
 * any change to a size or margin shows here.
 */
#include "echo/VantorelAudioProcessorEditor.h"
#include "shared/ui/ProductGridLayout.h"

#include <gtest/gtest.h>

namespace vantorel::echo
{
namespace
{
using Rect = juce::Rectangle<int>;
using Editor = VantorelAudioProcessorEditor;

TEST (EchoEditorLayout, EveryRectangleAtTheFixedSize)
{
    const auto frame = layoutEditorFrame (Editor::editorWidth, Editor::editorHeight);
    const auto grid = layoutProductGrid (frame, Editor::gridColumns);
    // ASSERT rather than EXPECT, since the loops below index grid[4 * r + c] up to 11.
    ASSERT_EQ (grid.size(), 12u);

    struct Case
    {
        const char* what;
        Rect actual;
        Rect expected;
    };

    const Case cases[] = {
        { "about button", frame.aboutButton, { 892, 13, 28, 28 } },
        { "bypass button", frame.bypassButton, { 806, 13, 78, 28 } },
        { "quality box", frame.qualityBox, { 674, 13, 122, 28 } },
        { "quality label", frame.qualityLabel, { 624, 13, 50, 28 } },
        { "footer", frame.footerArea, { 24, 574, 892, 38 } },
        { "content", frame.content, { 24, 70, 892, 488 } },
        { "level meter", frame.levelMeter, { 692, 70, 224, 308 } },
        { "level match", frame.levelMatchButton, { 692, 388, 224, 26 } },
        { "input knob", frame.inputKnob.knob, { 692, 428, 104, 114 } },
        { "input caption", frame.inputKnob.caption, { 692, 542, 105, 16 } },
        { "output knob", frame.outputKnob.knob, { 811, 428, 104, 114 } },
        { "output caption", frame.outputKnob.caption, { 811, 542, 105, 16 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.what;

    // Columns 152 wide at 24, 190, 356, 522, each knob 7 pixels inside; the last row is 156 high.
    const int columnX[] = { 24, 190, 356, 522 };
    const int rowY[] = { 70, 236, 402 };
    // Rows start 166 apart, so 154-high rows leave a 12-pixel gap; the last takes 156 to end at
    // 558, the content's bottom (70 + 488).
    const int rowH[] = { 154, 154, 156 };

    for (size_t r = 0; r < 3; ++r)
    {
        for (size_t c = 0; c < 4; ++c)
        {
            const auto& cell = grid[4 * r + c];
            // A knob is its cell inset 7 on each side (152 - 14 = 138) over the caption's 16
            // pixels, e.g. row 0: 154 - 16 = 138 high from y 70.
            EXPECT_EQ (cell.knob, Rect (columnX[c] + 7, rowY[r], 138, rowH[r] - 16)) << "row " << r << ", column " << c;
            EXPECT_EQ (cell.caption, Rect (columnX[c], rowY[r] + rowH[r] - 16, 152, 16)) << "row " << r << ", column " << c;
        }
    }
}

} // namespace
} // namespace vantorel::echo
