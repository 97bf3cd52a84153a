/*
 * Sums the up-sampler's phases eight at a time with AVX2. Each window sample is broadcast into a
 * whole vector once, then each group of eight phases adds up its taps from zero in tap order.
 */
#include "machine/engine/resampling/UpsamplerPhases.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2,fma")

namespace vantorel::machine
{

void upsamplePhasesAvx2 (const float* window, const float* taps, int factor, float* out) noexcept
{
    // The window's samples across whole vectors once, for every group of eight phases.
    __m256 samples[upsamplerTaps];
    for (int j = 0; j < upsamplerTaps; ++j)
        samples[j] = _mm256_broadcast_ss (window + j);

    for (int i = 0; i < factor; i += 8)
    {
        __m256 sum = _mm256_setzero_ps();
        // Row j of the table holds tap j of every phase, so taps + j * stride + i gives tap j of
        // phases i to i + 7.
        for (int j = 0; j < upsamplerTaps; ++j)
            sum = _mm256_add_ps (
                sum, _mm256_mul_ps (_mm256_loadu_ps (taps + j * upsamplerTapStride + i), samples[j]));
        _mm256_storeu_ps (out + i, sum);
    }
}

} // namespace vantorel::machine

#pragma GCC pop_options
