#pragma once

#include <array>

namespace vantorel::dsp
{

/** The tape saturation curve f(x) = g s / (g s / 3 + 1), g = log(1 + e^x), s = sqrt(g): rises
    monotonically from 0 toward 3. Evaluated directly (exp, log, sqrt). */
double saturationCurve (double x) noexcept;

/** The curve and its integral from -15 on a grid of 8193 points over [-15, 25]. */
struct SaturationTable
{
    static constexpr int numPoints = 8193;
    static constexpr double gridStart = -15.0;
    static constexpr double gridEnd = 25.0;
    static constexpr double gridStep = 0.0048828125; ///< 1 / 204.8
    static constexpr double gridScale = 204.8;       ///< grid points per unit of x

    double slopeAbove = 0.0; ///< the curve at 25: the integral's slope above the grid
    std::array<double, numPoints> integral{};
    std::array<double, numPoints> curve{};
};

/** The process-wide table, built on first use under thread-safe one-time initialisation. */
const SaturationTable& saturationTable() noexcept;

/** The integral of the curve from -15 to x: cubic Hermite read of the table inside the grid,
    continued linearly outside it. */
inline double lookupAntiderivative (const SaturationTable& table, double x) noexcept
{
    constexpr int lastCell = SaturationTable::numPoints - 2;

    if (x >= SaturationTable::gridEnd)
        return table.integral[SaturationTable::numPoints - 1] +
               (x - SaturationTable::gridEnd) * table.slopeAbove;

    // Written so that NaN takes the linear branch instead of an undefined index.
    if (!(x > SaturationTable::gridStart))
        return table.integral[0] + (x - SaturationTable::gridStart) * table.curve[0];

    const double u = (x - SaturationTable::gridStart) * SaturationTable::gridScale;
    int i = static_cast<int> (u);
    if (i > lastCell)
        i = lastCell;
    const double t = u - i;
    const double t2 = t * t;
    const double t3 = t2 * t;

    const auto k = static_cast<std::size_t> (i);
    return (2.0 * t3 - 3.0 * t2 + 1.0) * table.integral[k] +
           (t3 - 2.0 * t2 + t) * SaturationTable::gridStep * table.curve[k] +
           (3.0 * t2 - 2.0 * t3) * table.integral[k + 1] +
           (t3 - t2) * SaturationTable::gridStep * table.curve[k + 1];
}

/** lookupAntiderivative on the process-wide table. */
double lookupAntiderivative (double x) noexcept;

} // namespace vantorel::dsp
