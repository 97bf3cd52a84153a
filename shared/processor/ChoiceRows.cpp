/*
 * Holds the fixed rows that the preamp, character and air choice parameters select, and turns a
 * choice's raw float value into a row index clamped to a table's rows.
 */
#include "ChoiceRows.h"

#include <cmath>

namespace vantorel
{

const std::array<PreampPreset, 9> preampPresets { {
    { "Transparent", 0.0, -6.0 },
    { "Clean", 0.0, 0.0 },
    { "Clean Boost", 4.0, 0.0 },
    { "Clean Loud", 8.0, 0.0 },
    { "Warm", 0.0, 4.0 },
    { "Driven", 0.0, 8.0 },
    { "Hot", 0.0, 12.0 },
    { "Distorted", 8.0, 12.0 },
    { "Crushed", 12.0, 12.0 },
} };

const std::array<CharacterPreset, 8> characterPresets { {
    { "Vintage Dark", characterModes::vintage, 130.0, 3.75 },
    { "Vintage Warm", characterModes::vintage, 115.0, 3.75 },
    { "Vintage", characterModes::vintage, 100.0, 7.5 },
    { "Vintage Gritty", characterModes::vintage, 75.0, 7.5 },
    { "Balanced Smooth", characterModes::balanced, 115.0, 7.5 },
    { "Balanced", characterModes::balanced, 100.0, 15.0 },
    { "Modern", characterModes::modern, 100.0, 15.0 },
    { "Modern Crisp", characterModes::modern, 88.0, 30.0 },
} };

const std::array<AirPreset, 7> airPresets { {
    { "Off", 0.0, 0.0, 0.0 },
    { "Light", 40.0, 4.0, 0.0 },
    { "Clear", 70.0, 6.0, 0.0 },
    { "Bright", 100.0, 9.0, 0.0 },
    { "De-Mud", 70.0, 6.0, 33.0 },
    { "Focused", 100.0, 9.0, 33.0 },
    { "Deep Clean", 100.0, 9.0, 55.0 },
} };

int choiceIndex (float rawValue, int numRows) noexcept
{
    if (! (rawValue > 0.0f)) // NaN and everything at or below zero select the first row
        return 0;

    // Values from the last row's index upward, infinity included, select the last row; for
    // example, with 9 rows a raw 8.7 or 20 gives 8.
    if (rawValue >= static_cast<float> (numRows - 1))
        return numRows - 1;

    // Between the two bounds the cast truncates, so 2.9 gives row 2; the checks above keep the
    // value within int range.
    return static_cast<int> (rawValue);
}

} // namespace vantorel
