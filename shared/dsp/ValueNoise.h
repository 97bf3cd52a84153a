#pragma once

#include <cmath>
#include <cstdint>

namespace vantorel::dsp
{

/** A smooth hashed noise in [-1, 1): lattice values one per 1 / rate seconds, blended with a
    smoothstep. Pure and allocation-free. */
double valueNoise (std::uint32_t seed, double t, double rate) noexcept;

/** The lattice values of the cell that a caller's valueNoise read last. */
struct ValueNoiseCache
{
    std::uint32_t seed = 0;
    double rate = 0.0;
    std::uint32_t cell = 0;
    double lower = 0.0;
    double upper = 0.0;
    bool valid = false;
};

/** Fills the cache with the lattice values of cell `cell` for `seed` and `rate`. */
void fillValueNoiseCache (ValueNoiseCache& cache,
                          std::uint32_t seed,
                          std::uint32_t cell,
                          double rate) noexcept;

/** valueNoise (seed, t, rate), reusing the cached lattice values while t stays within one cell
    (a slow noise is read many times per cell): exactly the same result. */
inline double valueNoise (ValueNoiseCache& cache, std::uint32_t seed, double t, double rate) noexcept
{
    // Only a clock that is not a number (or beyond any running time) lands here; it has no
    // lattice cell, so it reads the noise's centre.
    constexpr double maxLatticePosition = 9.0e18;
    const double y = t * rate;
    if (!(std::abs (y) < maxLatticePosition))
        return 0.0;

    // floor (y): below 2^63 in magnitude the truncation is exact and converts back exactly
    // (from 2^52 on, y is a whole number already).
    auto whole = static_cast<std::int64_t> (y);
    double lower = static_cast<double> (whole);
    if (lower > y)
    {
        lower -= 1.0;
        --whole;
    }

    // The lattice index wraps in 32 bits.
    const auto k = static_cast<std::uint32_t> (whole);
    const double frac = y - lower;

    if (!(cache.valid && cache.cell == k && cache.seed == seed && cache.rate == rate))
        fillValueNoiseCache (cache, seed, k, rate);

    const double v0 = cache.lower;
    const double v1 = cache.upper;
    return v0 + (v1 - v0) * (frac * frac) * (3.0 - 2.0 * frac);
}

} // namespace vantorel::dsp
