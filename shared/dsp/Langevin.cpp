#include "Langevin.h"

namespace vantorel::dsp
{
namespace
{
constexpr double smallArgument = 1e-9;

void buildLangevinTable (LangevinTable& t) noexcept
{
    for (std::size_t k = 0; k < LangevinTable::numPoints; ++k)
    {
        const double d = static_cast<double> (k) * LangevinTable::step;
        if (d < smallArgument)
        {
            t.value[k] = 0.0;
            t.slope[k] = 1.0 / 3.0;
            continue;
        }

        const double e = std::exp (-2.0 * d);
        const double oneMinusE = 1.0 - e;
        t.value[k] = (1.0 + e) / oneMinusE - 1.0 / d;
        t.slope[k] = 1.0 / (d * d) - 4.0 * e / (oneMinusE * oneMinusE);
    }

    // Hermite basis (2t^3 - 3t^2 + 1) l0 + (t^3 - 2t^2 + t) h d0 + (3t^2 - 2t^3) l1 + (t^3 - t^2) h d1
    // collected by powers of t; L' is its t-derivative times the grid scale.
    for (std::size_t k = 0; k + 1 < LangevinTable::numPoints; ++k)
    {
        const double h = LangevinTable::step;
        const double l0 = t.value[k], l1 = t.value[k + 1], d0 = t.slope[k], d1 = t.slope[k + 1];
        LangevinTable::Cell& c = t.cells[k];
        c.c0 = l0;
        c.c1 = h * d0;
        c.c2 = 3.0 * (l1 - l0) - h * (2.0 * d0 + d1);
        c.c3 = 2.0 * (l0 - l1) + h * (d0 + d1);
        c.e0 = d0;
        c.e1 = 2.0 * c.c2 * LangevinTable::scale;
        c.e2 = 3.0 * c.c3 * LangevinTable::scale;
    }
}
} // namespace

const LangevinTable& langevinTable() noexcept
{
    // Filled in place inside the one-time initialisation (the table is too large for a stack copy).
    static const LangevinTable& table = *[]
    {
        static LangevinTable storage;
        buildLangevinTable (storage);
        return &storage;
    }();
    return table;
}

LangevinValue langevin (double x) noexcept
{
    return langevin (langevinTable(), x);
}

} // namespace vantorel::dsp
