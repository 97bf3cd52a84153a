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

inline constexpr double maxTailSec = 60.0;

/** How long the echoes of an echo time (s) and a feedback (0..1) take to fall 60 dB below the
    first one, with room for the wow's stretch of the delay; never more than maxTailSec (a
    feedback near 1 keeps repeating for as long as the tape saturates it). */
double echoTailSeconds (double echoSeconds, double feedback) noexcept;

} // namespace vantorel::echo
