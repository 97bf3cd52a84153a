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

} // namespace vantorel::echo
