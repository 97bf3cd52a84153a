/*
 * Rows behind the Response and Focus choices: attack and release pairs, and per-band detector
 * amounts, each under its label.
 */
#include "CompressorChoiceTables.h"

namespace vantorel::compressor
{

// Runs from slowest to fastest; index 2, "Warm", is the parameter default at 10 ms and 750 ms.
const std::array<ResponsePreset, 6> responsePresets { {
    { "Drift", 45.0, 1600.0 },
    { "Velvet", 22.0, 1100.0 },
    { "Warm", 10.0, 750.0 },
    { "Punch", 4.0, 420.0 },
    { "Snap", 1.2, 220.0 },
    { "Bite", 0.3, 110.0 },
} };

const std::array<FocusPreset, 8> focusPresets { {
    { "Natural", 0.0, 0.0, 0.0 },
    { "Punch", 3.0, 0.0, 0.0 },
    { "Body", 1.5, 1.5, 0.0 },
    { "Vocal", 0.0, 3.0, 0.5 },
    { "Presence", 0.0, 1.5, 2.5 },
    { "Air", 0.0, 0.0, 3.5 },
    { "Contour", 2.5, 0.0, 2.5 },
    { "Full", 1.5, 1.5, 1.5 },
} };

} // namespace vantorel::compressor
