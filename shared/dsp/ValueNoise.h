#pragma once

#include <cstdint>

namespace vantorel::dsp
{

/** A smooth hashed noise in [-1, 1): lattice values one per 1 / rate seconds, blended with a
    smoothstep. Pure and allocation-free. */
double valueNoise (std::uint32_t seed, double t, double rate) noexcept;

} // namespace vantorel::dsp
