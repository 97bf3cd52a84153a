#pragma once

#include <array>

namespace vantorel::compressor
{

/** A "Response" row: the gain computer's attack and release times. */
struct ResponsePreset
{
    const char* label;
    double attackMs;
    double releaseMs;
};

/** A "Focus" row: how much of the low (below 180 Hz), mid (350 to 2600 Hz) and high (above
    2600 Hz) band the detector adds to the plain signal. */
struct FocusPreset
{
    const char* label;
    double low;
    double mid;
    double high;
};

extern const std::array<ResponsePreset, 6> responsePresets;
extern const std::array<FocusPreset, 8> focusPresets;

} // namespace vantorel::compressor
