#pragma once

#include "../shared/ui/EditorFrameLayout.h"

#include <array>

namespace vantorel::machine
{

/** The Machine editor's fixed size. */
constexpr int editorWidth = 700;
constexpr int editorHeight = 612;

/** The tone grid: three rows of two knobs, centred left of the meter column. Cells are
    row-major. */
std::array<KnobCell, 6> layoutMachineGrid (const EditorFrameLayout& frame);

} // namespace vantorel::machine
