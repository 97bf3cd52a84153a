#pragma once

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

/** valueNoise (seed, t, rate), reusing the cached lattice values while t stays within one cell
    (a slow noise is read many times per cell): exactly the same result. */
double valueNoise (ValueNoiseCache& cache, std::uint32_t seed, double t, double rate) noexcept;

} // namespace vantorel::dsp
