/*
 * Builds the process-wide saturation table once and evaluates the curve directly. The table keeps
 * the curve on its grid beside the curve's running integral, and lookupAntiderivative reads that
 * integral by cubic Hermite interpolation, using the stored curve values as its slopes.
 */
#include "SaturationTable.h"

#include <cmath>

namespace vantorel::dsp
{
namespace
{
constexpr double linearBranchAbove = 20.0;
constexpr double exponentialBranchBelow = -20.0;
constexpr double curveAtGridStart = 1.6918975350462083e-10;
constexpr double halfGridStep = 0.00244140625;

void buildSaturationTable (SaturationTable& t) noexcept
{
    t.integral[0] = 0.0;
    t.curve[0] = curveAtGridStart;

    for (std::size_t i = 1; i < SaturationTable::numPoints; ++i)
    {
        const double x = static_cast<double> (i) * SaturationTable::gridStep + SaturationTable::gridStart;
        t.curve[i] = saturationCurve (x);
        // Trapezoid rule: each step adds the mean of two neighbouring curve values times gridStep,
        // which is why halfGridStep is half of gridStep.
        t.integral[i] = t.integral[i - 1] + (t.curve[i - 1] + t.curve[i]) * halfGridStep;
    }

    t.slopeAbove = t.curve[SaturationTable::numPoints - 1];
}
} // namespace

double saturationCurve (double x) noexcept
{
    double g;
    // Past ±20, log(1 + e^x) equals x or e^x to double precision, so those branches keep exp from
    // overflowing and 1 + e^x from rounding to 1.
    if (x > linearBranchAbove)
        g = x;
    else if (x < exponentialBranchBelow)
        g = std::exp (x);
    else
        g = std::log (1.0 + std::exp (x));

    // gs is g^1.5, so the result tends to 3 as gs grows; for example g = 1 gives 1 / (4/3) = 0.75.
    const double gs = g * std::sqrt (g);
    return gs / (gs / 3.0 + 1.0);
}

const SaturationTable& saturationTable() noexcept
{
    // Filled in place inside the one-time initialisation (the table is too large for a stack copy).
    static const SaturationTable& table = *[]
    {
        static SaturationTable storage;
        buildSaturationTable (storage);
        return &storage;
    }();
    return table;
}

double lookupAntiderivative (double x) noexcept
{
    return lookupAntiderivative (saturationTable(), x);
}

} // namespace vantorel::dsp
