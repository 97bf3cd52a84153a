#include "ValueNoise.h"

#include <cmath>

namespace vantorel::dsp
{
namespace
{
constexpr std::uint32_t latticeStride = 0x9E3779B9u;
constexpr std::uint32_t hashMultiplier = 0x846CA68Bu;
constexpr double twoToMinus31 = 1.0 / 2147483648.0;

std::uint32_t hash (std::uint32_t z) noexcept
{
    z ^= z >> 16;
    z ^= z >> 15;
    z *= hashMultiplier;
    z ^= z >> 16;
    return z;
}

double latticeValue (std::uint32_t seed, std::uint32_t j) noexcept
{
    return static_cast<double> (hash (seed + j * latticeStride)) * twoToMinus31 - 1.0;
}
} // namespace

double valueNoise (std::uint32_t seed, double t, double rate) noexcept
{
    ValueNoiseCache unused;
    return valueNoise (unused, seed, t, rate);
}

double valueNoise (ValueNoiseCache& cache, std::uint32_t seed, double t, double rate) noexcept
{
    // Only a clock that is not a number (or beyond any running time) lands here; it has no
    // lattice cell, so it reads the noise's centre.
    constexpr double maxLatticePosition = 9.0e18;
    const double y = t * rate;
    if (!(std::abs (y) < maxLatticePosition))
        return 0.0;

    const double lower = std::floor (y);

    // The lattice index wraps in 32 bits; going through 64 bits keeps the conversion defined.
    const auto k = static_cast<std::uint32_t> (static_cast<std::int64_t> (lower));
    const double frac = y - lower;

    if (!(cache.valid && cache.cell == k && cache.seed == seed && cache.rate == rate))
    {
        cache.lower = latticeValue (seed, k);
        cache.upper = latticeValue (seed, k + 1u);
        cache.cell = k;
        cache.seed = seed;
        cache.rate = rate;
        cache.valid = true;
    }

    const double v0 = cache.lower;
    const double v1 = cache.upper;
    return v0 + (v1 - v0) * (frac * frac) * (3.0 - 2.0 * frac);
}

} // namespace vantorel::dsp
