#pragma once

#include <cmath>
#include <cstdint>

namespace vantorel::machine
{

/** Sums of the 24-tap Hann-windowed sinc read around a fractional position. */
struct WindowedSincSums
{
    double value = 0.0;
    double weight = 0.0;
};

namespace windowedSinc
{
constexpr int halfWidthTaps = 12;
constexpr double halfWidth = 12.0;
constexpr double pi = 3.141592653589793;
constexpr double sincUnityLimit = 1e-12;
} // namespace windowedSinc

/** Reads around position p with taps j = floor (p) - 11 ... floor (p) + 12, each weighted by
    a Hann window of half-width 12 times sinc (p - j). entryAt (j) supplies the sample number j
    (it decides what lies outside the held range). Taps at |p - j| >= 12 are skipped. */
template <typename EntryAt>
inline WindowedSincSums readWindowedSinc (double p, EntryAt&& entryAt) noexcept
{
    using namespace windowedSinc;

    WindowedSincSums sums;
    const auto base = static_cast<std::int64_t> (std::floor (p));

    for (std::int64_t j = base - (halfWidthTaps - 1); j <= base + halfWidthTaps; ++j)
    {
        const double delta = p - static_cast<double> (j);

        if (std::abs (delta) >= halfWidth)
            continue;

        const double window = 0.5 + 0.5 * std::cos (pi * delta / halfWidth);
        double sinc = 1.0;

        if (std::abs (delta) >= sincUnityLimit)
        {
            const double x = pi * delta;
            sinc = std::sin (x) / x;
        }

        const double w = window * sinc;
        sums.weight += w;
        sums.value += w * entryAt (j);
    }

    return sums;
}

} // namespace vantorel::machine
