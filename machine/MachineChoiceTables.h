#pragma once

#include "../shared/processor/ChoiceRows.h"

#include <array>

namespace vantorel::machine
{

struct CompressionPreset
{
    const char* label;
    double percent;
};

struct WowFlutterPreset
{
    const char* label;
    double amount;
};

extern const std::array<CompressionPreset, 8> compressionPresets;
extern const std::array<WowFlutterPreset, 7> wowFlutterPresets;

/** Tape speeds in inches per second, indexed by the "speed" choice. */
constexpr std::array<double, 4> tapeSpeedsIps { 3.75, 7.5, 15.0, 30.0 };

} // namespace vantorel::machine
