#include "machine/engine/wowflutter/WowFlutterDepths.h"

#include "machine/engine/common/TapeSpeedClass.h"

#include <algorithm>
#include <cmath>

namespace vantorel::machine
{

namespace
{
constexpr double amountPercent = 100.0;
constexpr double maxAmount = 1.5;
constexpr double activeAmountLimit = 1e-4;
constexpr double minWowRateScale = 0.35;

// Peak magnitudes of the modulation terms relative to their depths: each term's sines and value
// noises summed at their extremes (wow 1 + 0.35 + 0.24 + 0.1, flutter 1 + 0.45 + 0.22, scrape 1 + 0.35).
constexpr double wowPeakWeight = 1.69;
constexpr double flutterPeakWeight = 1.67;
constexpr double scrapePeakWeight = 1.35;

struct SpeedDepths
{
    double scrape;  // Z
    double wow;     // l
    double flutter; // m
};
} // namespace

double WowFlutterDepths::peakExcursionMs() const noexcept
{
    return wowPeakWeight * wowDepthMs + flutterPeakWeight * flutterDepthMs +
           scrapePeakWeight * scrapeDepthMs + std::abs (channelDepthMs);
}

WowFlutterDepths computeWowFlutterDepths (double wowFlutter, double speedIps) noexcept
{
    const double g = std::clamp (wowFlutter / amountPercent, 0.0, maxAmount);
    const auto k =
        bySpeedClass<SpeedDepths> (tapeSpeedClassOf (speedIps), {0.0011, 0.08, 0.006}, {0.001, 0.09, 0.009},
                                   {0.00065, 0.04, 0.0042}, {0.001, 0.065, 0.007});

    // Deep settings slow the wow down (t) and tame flutter and scrape (i) and wow depth (j).
    double t = 1.0 - 0.45 * g;
    const double o = g - 0.4;
    double i = 1.0, j = 1.0;

    if (t > minWowRateScale)
    {
        if (o > 0.0)
            i = 1.0 - 0.55 * o;

        if (g > 0.45)
            j = 1.0 - 0.22 * (g - 0.45);
    }
    else
    {
        t = minWowRateScale;

        if (o > 0.0)
        {
            i = 1.0 - 0.55 * o;
            j = 1.0 - 0.22 * (g - 0.45);
        }
    }

    WowFlutterDepths d;
    d.active = g > activeAmountLimit;
    d.amount = g;
    d.wowRateScale = t;
    d.flutterRateScale = 1.0;
    d.wowDepthMs = k.wow * g * 105.0 / t * j;
    d.flutterDepthMs = k.flutter * g * 24.0 * i;
    d.scrapeDepthMs = k.scrape * g * 20.0 * i;
    d.channelDepthMs = (0.45 * g + 0.05) * d.scrapeDepthMs;
    return d;
}

double largestWowFlutterExcursionMs() noexcept
{
    // Every depth grows with the amount up to its end of range, so the largest amount at the
    // deepest speed class gives the largest excursion; take the maximum over the classes.
    constexpr double speedsIps[] = {3.75, 7.5, 15.0, 30.0};
    double largest = 0.0;

    for (const double s : speedsIps)
        largest =
            std::max (largest, computeWowFlutterDepths (maxAmount * amountPercent, s).peakExcursionMs());

    return largest;
}

} // namespace vantorel::machine
