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

    const double v0 = latticeValue (seed, k);
    const double v1 = latticeValue (seed, k + 1u);
    return v0 + (v1 - v0) * (frac * frac) * (3.0 - 2.0 * frac);
}

} // namespace vantorel::dsp
