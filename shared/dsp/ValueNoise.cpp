/*
 * Hashes a seed and a lattice index into a value in [-1, 1), and fills a cache with the two values
 * around one cell so that the inline valueNoise overload can blend them without hashing again
 * while reads stay in that cell.
 */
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
    // The hash spans all of [0, 2^32), and times 2^-31 that is [0, 2), so subtracting 1 gives [-1,
    // 1).
    return static_cast<double> (hash (seed + j * latticeStride)) * twoToMinus31 - 1.0;
}
} // namespace

double valueNoise (std::uint32_t seed, double t, double rate) noexcept
{
    ValueNoiseCache unused;
    return valueNoise (unused, seed, t, rate);
}

void fillValueNoiseCache (ValueNoiseCache& cache,
                          std::uint32_t seed,
                          std::uint32_t cell,
                          double rate) noexcept
{
    cache.lower = latticeValue (seed, cell);
    cache.upper = latticeValue (seed, cell + 1u);
    cache.cell = cell;
    cache.seed = seed;
    cache.rate = rate;
    cache.valid = true;
}

} // namespace vantorel::dsp
