#pragma once

#include <optional>

namespace vantorel::echo
{

inline constexpr double defaultTempoBpm = 120.0;
inline constexpr double minTempoBpm = 20.0;

/** The tempo the sync divisions run at: a host tempo that is absent, not a number, infinite,
    zero or negative counts as absent (120 bpm); a slow one is held at 20 bpm. */
double effectiveTempo (std::optional<double> hostBpm) noexcept;

/** The asked echo time in seconds: "echotime" (ms) when the sync choice is "Free" (0 or below),
    else the division's length at the effective tempo. Not limited here: the engine holds every
    delay to 5 ms .. 5 s. */
double echoTimeSeconds (float syncValue, float echoTimeMs, std::optional<double> hostBpm) noexcept;

} // namespace vantorel::echo
