#include "MachineEditorLayout.h"

namespace vantorel::machine
{
namespace
{
constexpr int columnGap = 16;      // between the grid area and the meter column
constexpr int gridWidth = 316;     // two knobs and the gap between them
constexpr int gridHeightMax = 486;
constexpr int rowHeightMax = 154;
constexpr int rowGap = 12;
constexpr int knobSide = 138;
constexpr int knobColumnGap = 40;
constexpr int captionHeight = 16;
constexpr int rows = 3;
constexpr int columns = 2;
} // namespace

std::array<KnobCell, 6> layoutMachineGrid (const EditorFrameLayout& frame)
{
    const auto& content = frame.content;
    auto leftW = content.getWidth() - frame.columnWidth;
    leftW -= juce::jmin (leftW, columnGap);

    const auto gridH = juce::jmin (content.getHeight(), gridHeightMax);
    const auto gridW = juce::jmin (leftW, gridWidth);
    const auto gridY = content.getY() + (content.getHeight() - gridH) / 2;
    // The grid keeps its nominal width, centred on the area's centre even when that is narrower.
    const auto gridX = content.getX() + (leftW - gridW) / 2 + (gridW - gridWidth) / 2;

    std::array<KnobCell, 6> cells;
    auto rowTop = gridY;
    auto remaining = gridH;

    for (int r = 0; r < rows; ++r)
    {
        const auto rowH = juce::jmin (remaining, rowHeightMax);
        remaining -= rowH;
        const auto cellY = rowTop + (rowH - rowHeightMax) / 2;

        for (int c = 0; c < columns; ++c)
        {
            const auto x = gridX + c * (knobSide + knobColumnGap);
            cells[(size_t) (columns * r + c)] = { { x, cellY, knobSide, knobSide }, { x, cellY + knobSide, knobSide, captionHeight } };
        }

        auto gap = 0;

        if (r < rows - 1)
        {
            gap = juce::jmin (remaining, rowGap);
            remaining -= gap;
        }

        rowTop += rowH + gap;
    }

    return cells;
}

} // namespace vantorel::machine
