/*
 * Designs a Kaiser-windowed sinc low-pass filter in double precision. Each tap is the ideal
 * low-pass response at normalised cutoff o = 2 cutoffHz / rate, sampled at the tap's distance from
 * the centre and multiplied by a Kaiser window. The window's Bessel values come from a truncated
 * power series. The taps are then divided by their sum.
 */
#include "machine/engine/resampling/KaiserDesign.h"

#include <algorithm>
#include <cmath>

namespace vantorel::machine
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr double kaiserBeta = 12.265;
constexpr int maxBesselTerms = 32;
constexpr double besselRelativeTolerance = 1e-14;

/** The modified Bessel function of the first kind, order 0, by its power series. */
double besselI0 (double x) noexcept
{
    const double halfXSquared = (x / 2.0) * (x / 2.0);
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= maxBesselTerms; ++k)
    {
        // Term k is ((x/2)^2)^k / (k!)^2, built from the previous term with one multiply and one
        // divide; the series stops once a term falls below 1e-14 of the sum, or after 32 terms.
        term = term * halfXSquared / static_cast<double> (k * k);
        sum += term;
        if (term < besselRelativeTolerance * sum)
            break;
    }
    return sum;
}
} // namespace

std::vector<double> designKaiserLowpass (int numTaps, double cutoffHz, double rate)
{
    // One tap or fewer has no window to shape (the centre formula would divide 0 by 0).
    const int requested = std::max (numTaps, 1);
    // An even request gains one tap so that a centre tap exists: 4 becomes 5, with m = 2.
    const int length = (requested % 2 == 1) ? requested : requested + 1;
    if (length == 1)
        return {1.0};

    const int m = (length - 1) / 2;
    const double i0Beta = besselI0 (kaiserBeta);
    const double o = 2.0 * cutoffHz / rate;

    std::vector<double> taps (static_cast<std::size_t> (length));
    double sum = 0.0;
    for (int n = 0; n < length; ++n)
    {
        // r runs from -1 at the first tap to 1 at the last; for length 5 it takes the values -1,
        // -0.5, 0, 0.5 and 1.
        const double r = static_cast<double> (n - m) / static_cast<double> (m);
        const double inside = 1.0 - r * r;
        // At the ends inside is 0, where I0(0) = 1 gives the weight 1 / I0(beta); the test also
        // catches rounding below zero, which would break the square root.
        const double w = inside <= 0.0 ? 1.0 / i0Beta : besselI0 (kaiserBeta * std::sqrt (inside)) / i0Beta;

        const double y = static_cast<double> (n - m) * o;
        // At the centre the sinc's limit is 1, so the tap is o * w without dividing by zero.
        const double tap = std::abs (y) < 1e-12 ? o * w : o * w * std::sin (pi * y) / (pi * y);
        taps[static_cast<std::size_t> (n)] = tap;
        sum += tap;
    }

    for (double& tap : taps)
        tap /= sum;

    return taps;
}

} // namespace vantorel::machine
