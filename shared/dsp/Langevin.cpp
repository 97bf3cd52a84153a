#include "Langevin.h"

namespace vantorel::dsp
{
namespace
{
constexpr double smallArgument = 1e-9;

LangevinTable buildLangevinTable() noexcept
{
    LangevinTable t;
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
    return t;
}
} // namespace

const LangevinTable& langevinTable() noexcept
{
    static const LangevinTable table = buildLangevinTable();
    return table;
}

LangevinValue langevin (double x) noexcept
{
    return langevin (langevinTable(), x);
}

} // namespace vantorel::dsp
