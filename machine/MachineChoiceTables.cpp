/*
 * Label-and-value rows behind the compression and wow-and-flutter choices, with the parameters'
 * choice labels taken from the same arrays in the same row order.
 */
#include "MachineChoiceTables.h"

namespace vantorel::machine
{

// "Punchy" shares "Medium"'s amount and "Slam" shares "Glue"'s.
const std::array<CompressionPreset, 8> compressionPresets { {
    { "Off", 0.0 },
    { "Light", 15.0 },
    { "Medium", 25.0 },
    { "Punchy", 25.0 },
    { "Glue", 45.0 },
    { "Slam", 45.0 },
    { "Heavy", 70.0 },
    { "Squashed", 100.0 },
} };

// Amounts run past 100: Meltdown's 150 is one and a half times Wobble's.
const std::array<WowFlutterPreset, 7> wowFlutterPresets { {
    { "Off", 0.0 },
    { "Subtle", 2.0 },
    { "Haze", 7.0 },
    { "Warble", 14.0 },
    { "Seasick", 41.0 },
    { "Wobble", 100.0 },
    { "Meltdown", 150.0 },
} };

} // namespace vantorel::machine
