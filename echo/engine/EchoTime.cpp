#include "EchoTime.h"

#include "EchoTables.h"

#include <algorithm>
#include <cmath>

namespace vantorel::echo
{
namespace
{
constexpr double secondsPerMinute = 60.0;
constexpr double msPerSecond = 1000.0;
constexpr double tailFloorGain = 0.001; // 60 dB down
constexpr double repeatMarginSec = 0.05; // the wow stretches a delay by well under 20 ms
constexpr double shortestDelaySec = 0.005, longestDelaySec = 5.0;
} // namespace

double effectiveTempo (std::optional<double> hostBpm) noexcept
{
    if (! hostBpm.has_value() || ! std::isfinite (*hostBpm) || *hostBpm <= 0.0)
        return defaultTempoBpm;

    return std::max (*hostBpm, minTempoBpm);
}

double echoTimeSeconds (float syncValue, float echoTimeMs, std::optional<double> hostBpm) noexcept
{
    // Truncated toward zero; NaN reads as "Free".
    const int lastDivision = static_cast<int> (syncDivisions.size()) - 1;
    const int sync = syncValue > 0.0f ? static_cast<int> (std::min (syncValue, static_cast<float> (lastDivision))) : 0;

    if (sync <= 0)
        return static_cast<double> (echoTimeMs) / msPerSecond;

    return secondsPerMinute * syncDivisions[static_cast<std::size_t> (sync)].beats / effectiveTempo (hostBpm);
}

double echoTailSeconds (double echoSeconds, double feedback) noexcept
{
    const double delay = std::isfinite (echoSeconds) ? std::clamp (echoSeconds, shortestDelaySec, longestDelaySec)
                                                     : longestDelaySec;
    const double perRepeat = delay + repeatMarginSec;

    // Feedback at or above the floor's 60th root keeps it ringing past any useful tail.
    if (! (feedback < 1.0))
        return maxTailSec;

    double repeats = 1.0;
    if (feedback > tailFloorGain)
        repeats += std::ceil (std::log (tailFloorGain) / std::log (feedback));

    return std::min (maxTailSec, repeats * perRepeat);
}

} // namespace vantorel::echo
