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

/** L and L' tabulated at d_k = k / 102.4 for k = 0 ... 4096 (d from 0 to 40). */
struct LangevinTable
{
    static constexpr int numPoints = 4097;
    static constexpr double step = 0.009765625; ///< 1 / 102.4
    static constexpr double scale = 102.4;

    std::array<double, numPoints> value{};
    std::array<double, numPoints> slope{};
};

/** The process-wide table, built on first use under thread-safe one-time initialisation. */
const LangevinTable& langevinTable() noexcept;

/** L(x) and L'(x): a series near 0, the asymptote beyond 40, the cubic Hermite read of the table
    (and its exact derivative) between. L is odd, L' even. */
inline LangevinValue langevin (const LangevinTable& table, double x) noexcept
{
    constexpr double seriesBelow = 0.05;
    constexpr double asymptoteAbove = 40.0;
    constexpr int lastCell = LangevinTable::numPoints - 2;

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
    const double t2 = t * t;
    const double t3 = t2 * t;

    const auto k = static_cast<std::size_t> (i);
    const double l0 = table.value[k];
    const double l1 = table.value[k + 1];
    const double d0 = table.slope[k];
    const double d1 = table.slope[k + 1];

    const double l = (2.0 * t3 - 3.0 * t2 + 1.0) * l0 + (t3 - 2.0 * t2 + t) * LangevinTable::step * d0 +
                     (3.0 * t2 - 2.0 * t3) * l1 + (t3 - t2) * LangevinTable::step * d1;
    const double slope = ((6.0 * t2 - 6.0 * t) * l0 + (6.0 * t - 6.0 * t2) * l1) * LangevinTable::scale +
                         (3.0 * t2 - 4.0 * t + 1.0) * d0 + (3.0 * t2 - 2.0 * t) * d1;

    return {std::copysign (l, x), slope};
}

/** langevin on the process-wide table. */
LangevinValue langevin (double x) noexcept;

} // namespace vantorel::dsp
