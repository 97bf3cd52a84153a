#pragma once

#include <array>

namespace vantorel::machine
{

/** x^exponent on 1025 evenly spaced points of [0, rangeEnd] (plus one spare), read with linear
    interpolation: 0 at or below 0 (and for NaN), the last point at or beyond the range end. */
struct PowerTable
{
    static constexpr int numEntries = 1026;
    static constexpr int lastPoint = 1024;

    double rangeEnd = 1.0;
    double scale = 1024.0; ///< points per unit of the argument
    std::array<double, numEntries> entries{};

    double operator() (double p) const noexcept
    {
        if (!(p > 0.0))
            return 0.0;
        if (p >= rangeEnd)
            return entries[lastPoint];

        const double u = p * scale;
        const int i = static_cast<int> (u);
        const auto k = static_cast<std::size_t> (i);
        return entries[k] + (u - i) * (entries[k + 1] - entries[k]);
    }
};

/** x^1.15 over [0, 2.3]; built once on first use, thread-safely. */
const PowerTable& powTable115() noexcept;

/** x^1.3 over [0, 1]; built once on first use, thread-safely. */
const PowerTable& powTable130() noexcept;

/** x^1.42 over [0, 1]; built once on first use, thread-safely. */
const PowerTable& powTable142() noexcept;

} // namespace vantorel::machine
