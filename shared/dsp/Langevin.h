#pragma once

#include <array>
#include <cmath>

namespace vantorel::dsp
{

/** The Langevin function L(x) = coth(x) - 1/x and its derivative. */
struct LangevinValue
{
    double value;
    double slope;
};

/** L and L' tabulated at d_k = k / 102.4 for k = 0 ... 4096 (d from 0 to 40), and for each
    cell between two points the cubic Hermite interpolant through them (with L' as its end
    slopes) as power-series coefficients in the cell's fraction t: the same curve, read with
    fewer dependent operations, within one rounding of the basis-function form. */
struct LangevinTable
{
    static constexpr int numPoints = 4097;
    static constexpr double step = 0.009765625; ///< 1 / 102.4
    static constexpr double scale = 102.4;
    static constexpr int lastCell = numPoints - 2; ///< the last cell, read up to d = 40
    static constexpr double seriesBelow = 0.05;    ///< the series serves |x| below this
    static constexpr double asymptoteAbove = 40.0; ///< the asymptote serves |x| above this

    /** L = ((c3 t + c2) t + c1) t + c0; L' = (e2 t + e1) t + e0, its derivative in x. One
        cache line per cell. */
    struct alignas (64) Cell
    {
        double c0, c1, c2, c3, e0, e1, e2;
    };

    std::array<double, numPoints> value{};
    std::array<double, numPoints> slope{};
    std::array<Cell, numPoints - 1> cells{};
};

/** The process-wide table, built on first use under thread-safe one-time initialisation. */
const LangevinTable& langevinTable() noexcept;

/** L(x) and L'(x): a series near 0, the asymptote beyond 40, the cubic Hermite read of the table
    (and its exact derivative) between. L is odd, L' even. Pure; allocation-free. */
inline LangevinValue langevin (const LangevinTable& table, double x) noexcept
{
    constexpr double seriesBelow = LangevinTable::seriesBelow;
    constexpr double asymptoteAbove = LangevinTable::asymptoteAbove;
    constexpr int lastCell = LangevinTable::lastCell;

    const double a = std::abs (x);

    if (a < seriesBelow)
    {
        const double x2 = x * x;
        const double x4 = x2 * x2;
        return {x * (1.0 / 3.0 - x2 / 45.0 + 2.0 * x4 / 945.0), 1.0 / 3.0 - x2 / 15.0 + 2.0 * x4 / 189.0};
    }

    // Written so that NaN takes the asymptote instead of an undefined index.
    if (!(a <= asymptoteAbove))
        return {std::copysign (1.0 - 1.0 / a, x), 1.0 / (x * x)};

    const double u = a * LangevinTable::scale;
    int i = static_cast<int> (u);
    if (i > lastCell)
        i = lastCell;
    const double t = u - i;
    const LangevinTable::Cell& c = table.cells[static_cast<std::size_t> (i)];
    const double l = ((c.c3 * t + c.c2) * t + c.c1) * t + c.c0;
    const double slope = (c.e2 * t + c.e1) * t + c.e0;
    return {std::copysign (l, x), slope};
}

/** langevin on the process-wide table. */
LangevinValue langevin (double x) noexcept;

} // namespace vantorel::dsp
