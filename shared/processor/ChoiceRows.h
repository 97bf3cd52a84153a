#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantorel
{

/** Tape family of a character row: 0 vintage, 1 balanced, 2 modern; anything else acts as balanced. */
using CharacterMode = std::uint8_t;

namespace characterModes
{
constexpr CharacterMode vintage = 0;
constexpr CharacterMode balanced = 1;
constexpr CharacterMode modern = 2;
} // namespace characterModes

struct PreampPreset
{
    const char* label;
    double inputOffsetDb;
    double drive;
};

struct CharacterPreset
{
    const char* label;
    CharacterMode mode;
    double value;
    double ips;
};

struct AirPreset
{
    const char* label;
    double percent;
    double dB;
    double deMud;
};

extern const std::array<PreampPreset, 9> preampPresets;
extern const std::array<CharacterPreset, 8> characterPresets;
extern const std::array<AirPreset, 7> airPresets;

/** Oversampling factors indexed by the "oversample" choice. */
constexpr std::array<int, 3> oversamplingFactors { 4, 8, 16 };

/** A choice parameter's raw value as a row index: truncated toward zero, clamped to the rows. */
int choiceIndex (float rawValue, int numRows) noexcept;

/** The row of a table that a choice parameter's raw value selects. */
template <typename Table>
const auto& rowOf (const Table& table, float rawValue) noexcept
{
    return table[static_cast<std::size_t> (choiceIndex (rawValue, static_cast<int> (table.size())))];
}

} // namespace vantorel
