/*
 * Builds each power table once, on its first call, as a function-local static, by sampling
 * x^exponent at every entry from 0 upward.
 */
#include "machine/engine/tapecore/PowerTables.h"

#include <cmath>

namespace vantorel::machine
{
namespace
{
constexpr double pointsPerRange = 1024.0;

PowerTable buildPowerTable (double rangeEnd, double scale, double exponent) noexcept
{
    PowerTable table;
    table.rangeEnd = rangeEnd;
    table.scale = scale;
    for (std::size_t k = 0; k < PowerTable::numEntries; ++k)
    {
        // Point k sits at k * rangeEnd / 1024, so point 1024 is rangeEnd itself and point 1025 is
        // the spare beyond it.
        const double x = static_cast<double> (k) * rangeEnd / pointsPerRange;
        table.entries[k] = std::pow (x, exponent);
    }
    return table;
}
} // namespace

const PowerTable& powTable115() noexcept
{
    // 445.217... is 1024 / 2.3, the points per unit of argument, so p * scale lands on these
    // points.
    static const PowerTable table = buildPowerTable (2.3, 445.21739130434787, 1.15);
    return table;
}

const PowerTable& powTable130() noexcept
{
    static const PowerTable table = buildPowerTable (1.0, 1024.0, 1.3);
    return table;
}

const PowerTable& powTable142() noexcept
{
    static const PowerTable table = buildPowerTable (1.0, 1024.0, 1.42);
    return table;
}

} // namespace vantorel::machine
