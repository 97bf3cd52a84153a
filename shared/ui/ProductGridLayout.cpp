/*
 * Lays out the tone grid as row-major cells, consuming width and height as it goes so that no cell
 * or gap goes negative. For example, a content area 800 × 500 with a 150-wide meter column and 4
 * columns gives gridW 634, cells 148 wide, and rows 158, 158 and 160 (the last row absorbs the
 * truncation).
 */
#include "ProductGridLayout.h"

namespace vantorel
{
namespace
{
constexpr int columnGap = 16;    // between the grid area and the meter column
constexpr int cellGap = 14;      // between two columns
constexpr int rowGap = 12;
constexpr int rows = 3;
constexpr int knobSide = 138;
constexpr int knobCaptionHeight = 16;
} // namespace

std::vector<KnobCell> layoutProductGrid (const EditorFrameLayout& frame, int columns)
{
    std::vector<KnobCell> cells;

    if (columns <= 0)
        return cells;

    const auto& content = frame.content;
    auto gridW = content.getWidth() - frame.columnWidth;
    // Subtracting jmin(gridW, 16) clamps a narrow or negative width to 0 rather than below it.
    gridW -= juce::jmin (gridW, columnGap);

    const auto cellW0 = (gridW - cellGap * (columns - 1)) / columns;
    const auto rowH0 = (content.getHeight() - rowGap * (rows - 1)) / rows;

    auto rowTop = content.getY();
    auto remainingH = content.getHeight();

    for (int r = 0; r < rows; ++r)
    {
        const auto lastRow = r == rows - 1;
        // Only the last row takes the whole remainder, which absorbs the remainder lost by integer
        // division in rowH0.
        const auto rowH = juce::jmax (0, lastRow ? remainingH : juce::jmin (rowH0, remainingH));
        remainingH -= rowH;
        const auto gapH = lastRow ? 0 : juce::jmax (0, juce::jmin (remainingH, rowGap));
        remainingH -= gapH;

        const auto capH = juce::jmin (rowH, knobCaptionHeight);
        auto x = content.getX();
        auto remainingW = gridW;

        for (int c = 0; c < columns; ++c)
        {
            const auto cellW = juce::jmax (0, juce::jmin (cellW0, remainingW));
            remainingW -= cellW;

            // The knob is centred by (cellW − 138) / 2: 5 for a 148-wide cell, or negative when a
            // cell is narrower than the knob.
            cells.push_back ({ { x + (cellW - knobSide) / 2, rowTop, knobSide, rowH - capH },
                               { x, rowTop + rowH - capH, cellW, capH } });

            const auto gapW = juce::jmax (0, juce::jmin (remainingW, cellGap));
            remainingW -= gapW;
            x += cellW + gapW;
        }

        rowTop += rowH + gapH;
    }

    return cells;
}

} // namespace vantorel
