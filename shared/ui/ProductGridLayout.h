#pragma once

#include "EditorFrameLayout.h"

#include <vector>

namespace vantorel
{

/** The tone grid of the oversampled products' editors: three rows of `columns` cells filling
    the content area left of the meter column, from its top-left corner (not centred). Columns
    are 14 apart, rows 12 apart; the last row takes what height remains. Each cell's knob is
    138 wide, centred over a caption along the cell's bottom. Cells are row-major. Integer
    layout; division truncates toward zero; nothing gets a negative size. */
std::vector<KnobCell> layoutProductGrid (const EditorFrameLayout& frame, int columns);

} // namespace vantorel
