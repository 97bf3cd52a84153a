/*
 * Holds the choice tables for echo sync divisions, playback-head patterns and tape-compression
 * presets, with lookups that send any head-pattern index outside the table to row 0, "Single".
 */
#include "EchoTables.h"

namespace vantorel::echo
{
namespace
{
// Each pattern's gain is 1/sqrt(count): two heads take 1/sqrt(2), three 1/sqrt(3), four 0.5.
constexpr double inverseSqrt2 = 0.7071067811865475;
constexpr double inverseSqrt3 = 0.5773502691896258;
} // namespace

const std::array<SyncDivision, 15> syncDivisions { {
    { "Free", 0.0 },
    { "1/1", 4.0 },
    { "1/2.", 3.0 },
    { "1/2", 2.0 },
    { "1/4.", 1.5 },
    { "1/2T", 4.0 / 3.0 },
    { "1/4", 1.0 },
    { "1/8.", 0.75 },
    { "1/4T", 2.0 / 3.0 },
    { "1/8", 0.5 },
    { "1/16.", 0.375 },
    { "1/8T", 1.0 / 3.0 },
    { "1/16", 0.25 },
    { "1/16T", 1.0 / 6.0 },
    { "1/32", 0.125 },
} };

const std::array<HeadPattern, 6> headPatterns { {
    { "Single", { 1.0, 0.0, 0.0, 0.0 }, 1, 1.0 },
    { "Dual", { 0.5, 1.0, 0.0, 0.0 }, 2, inverseSqrt2 },
    { "Triple", { 1.0 / 3.0, 2.0 / 3.0, 1.0, 0.0 }, 3, inverseSqrt3 },
    { "1 + 3", { 1.0 / 3.0, 1.0, 0.0, 0.0 }, 2, inverseSqrt2 },
    { "2 + 3", { 2.0 / 3.0, 1.0, 0.0, 0.0 }, 2, inverseSqrt2 },
    { "Quad", { 0.25, 0.5, 0.75, 1.0 }, 4, 0.5 },
} };

int headPatternRowOf (int index) noexcept
{
    // Index 6 or -1 both give row 0.
    return index < 0 || index >= static_cast<int> (headPatterns.size()) ? 0 : index;
}

const HeadPattern& headPatternFor (int index) noexcept
{
    return headPatterns[static_cast<std::size_t> (headPatternRowOf (index))];
}

// Amount and time rise together from "Off" (0, 0) to "Pump" (1, 1).
const std::array<TapeCompPreset, 6> tapeCompPresets { {
    { "Off", 0.0, 0.0 },
    { "Soft", 0.3, 0.35 },
    { "Warm", 0.45, 0.55 },
    { "Glue", 0.6, 0.75 },
    { "Squash", 0.8, 0.85 },
    { "Pump", 1.0, 1.0 },
} };

} // namespace vantorel::echo
