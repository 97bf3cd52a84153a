#pragma once

#include <algorithm>

namespace vantorel::compressor
{

/** The static curve of the gain computer: the target reduction in dB (0 or positive) for a
    detector level `overDb` above the threshold, with a quadratic soft knee of `kneeDb` centred
    on the threshold and `slope` = 1 - 1/ratio. */
inline double targetReductionDb (double overDb, double kneeDb, double slope) noexcept
{
    const auto halfKnee = 0.5 * kneeDb;

    if (overDb <= -halfKnee)
        return 0.0;

    if (overDb < halfKnee)
    {
        const auto into = overDb + halfKnee;
        return into * into * slope / (2.0 * kneeDb);
    }

    return overDb * slope;
}

/** Gain-reduction ballistics, one step per base-rate sample. */
struct Ballistics
{
    /** Reduction above which the release runs entirely at its fast rate. */
    static constexpr double fastReleaseFromDb = 9.0;
    /** Smaller reductions count as none. */
    static constexpr double floorDb = 1e-6;

    double attackCoeff = 0.0;
    double releaseCoeff = 0.0;
    double fastReleaseCoeff = 0.0;

    /** Moves the reduction g toward the target: attack when it must grow, else a release that is
        twenty times faster from 9 dB of reduction upward and slows to nominal toward 0 dB. */
    double step (double g, double target) const noexcept
    {
        if (target > g)
            g += (target - g) * attackCoeff;
        else
            g += (target - g) * (releaseCoeff + (fastReleaseCoeff - releaseCoeff) * std::min (1.0, std::max (0.0, g / fastReleaseFromDb)));

        return g < floorDb ? 0.0 : g;
    }
};

} // namespace vantorel::compressor
