#pragma once

#include <array>

namespace vantorel::echo
{

/** A tempo-synced echo length: its choice text and its length in quarter-note beats. */
struct SyncDivision
{
    const char* label;
    double beats;
};

/** "Free" first (its beats are unused: the time comes from "echotime"), then the divisions by
    falling length. A dotted division is 1.5 times, a triplet 2/3 of the plain one. */
extern const std::array<SyncDivision, 15> syncDivisions;

inline constexpr int maxHeads = 4;

/** A playback-head pattern: the heads as fractions of the echo delay, how many are in use and
    the gain on their sum. Every pattern ends with a head at the full delay. */
struct HeadPattern
{
    const char* label;
    std::array<double, maxHeads> ratios;
    int count;
    double gain;
};

extern const std::array<HeadPattern, 6> headPatterns;

/** The row of headPatterns a "Heads" value plays; anything outside the table plays "Single". */
int headPatternRowOf (int index) noexcept;

/** The head pattern of a "Heads" value; anything outside the table plays "Single". */
const HeadPattern& headPatternFor (int index) noexcept;

/** A tape-compression row: depth (0..1) and slow-envelope time (0..1). */
struct TapeCompPreset
{
    const char* label;
    double amount;
    double time;
};

extern const std::array<TapeCompPreset, 6> tapeCompPresets;

} // namespace vantorel::echo
