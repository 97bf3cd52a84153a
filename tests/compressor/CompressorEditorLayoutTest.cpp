/*
 * Pins the compressor editor's layout to exact rectangles at its fixed size: the header controls,
 * the footer, the meter column and the nine-cell knob grid. It also checks that very small editor
 * sizes give the grid no negative widths or heights.
 */
#include "compressor/VantorelAudioProcessorEditor.h"
#include "shared/ui/ProductGridLayout.h"

#include <gtest/gtest.h>

namespace vantorel::compressor
{
namespace
{
using Rect = juce::Rectangle<int>;
using Editor = VantorelAudioProcessorEditor;

TEST (CompressorEditorLayout, EveryRectangleAtTheFixedSize)
{
    const auto frame = layoutEditorFrame (Editor::editorWidth, Editor::editorHeight);
    const auto grid = layoutProductGrid (frame, Editor::gridColumns);
    ASSERT_EQ (grid.size(), 9u);

    struct Case
    {
        const char* what;
        Rect actual;
        Rect expected;
    };

    // The right-hand column runs from 532 to 756 (224 wide), which is also the content's right
    // edge (24 + 732); the footer ends at 612 (574 + 38), the editor's height.
    const Case cases[] = {
        { "about button", frame.aboutButton, { 732, 13, 28, 28 } },
        { "bypass button", frame.bypassButton, { 646, 13, 78, 28 } },
        { "quality box", frame.qualityBox, { 514, 13, 122, 28 } },
        { "quality label", frame.qualityLabel, { 464, 13, 50, 28 } },
        { "footer", frame.footerArea, { 24, 574, 732, 38 } },
        { "content", frame.content, { 24, 70, 732, 488 } },
        { "level meter", frame.levelMeter, { 532, 70, 224, 308 } },
        { "level match", frame.levelMatchButton, { 532, 388, 224, 26 } },
        { "input knob", frame.inputKnob.knob, { 532, 428, 104, 114 } },
        { "input caption", frame.inputKnob.caption, { 532, 542, 105, 16 } },
        { "output knob", frame.outputKnob.knob, { 651, 428, 104, 114 } },
        { "output caption", frame.outputKnob.caption, { 651, 542, 105, 16 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.what;

    // Columns at 24, 192, 360 (154 wide); rows at 70, 236, 402, the last two pixels taller.
    const int columnX[] = { 24, 192, 360 };
    // Knobs sit 8 px inside their 154-wide column and are 138 wide.
    const int knobX[] = { 32, 200, 368 };
    const int rowY[] = { 70, 236, 402 };
    // The last row ends at 402 + 156 = 558, the content's bottom (70 + 488).
    const int rowH[] = { 154, 154, 156 };

    for (size_t r = 0; r < 3; ++r)
    {
        for (size_t c = 0; c < 3; ++c)
        {
            // Cells come row by row, three to a row.
            const auto& cell = grid[3 * r + c];
            // Each knob fills its row but for the 16-px caption strip below it.
            EXPECT_EQ (cell.knob, Rect (knobX[c], rowY[r], 138, rowH[r] - 16)) << "row " << r << ", column " << c;
            EXPECT_EQ (cell.caption, Rect (columnX[c], rowY[r] + rowH[r] - 16, 154, 16)) << "row " << r << ", column " << c;
        }
    }
}

TEST (CompressorEditorLayout, ATinyEditorGivesNoNegativeSizes)
{
    // Sizes from nothing up to below the fixed size, where the margins alone can exceed the space.
    for (const auto& [w, h] : { std::pair { 0, 0 }, std::pair { 40, 30 }, std::pair { 300, 100 } })
    {
        const auto grid = layoutProductGrid (layoutEditorFrame (w, h), Editor::gridColumns);
        ASSERT_EQ (grid.size(), 9u);

        for (const auto& cell : grid)
        {
            EXPECT_GE (cell.knob.getHeight(), 0) << w << " x " << h;
            EXPECT_GE (cell.caption.getWidth(), 0) << w << " x " << h;
            EXPECT_GE (cell.caption.getHeight(), 0) << w << " x " << h;
        }
    }
}

} // namespace
} // namespace vantorel::compressor
