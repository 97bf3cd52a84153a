// Compiled without -mavx: only upsamplePhasesAvx carries the AVX target, and it runs only where
// the processor supports it.
#include "machine/engine/resampling/UpsamplerPhases.h"

#include "machine/engine/common/ProcessorFeatures.h"

#include <immintrin.h>

namespace vantorel::machine
{
namespace
{
const bool wideInUse = processorHasAvx2AndFma();
} // namespace

void upsamplePhases (const float* window, const float* taps, int factor, float* out) noexcept
{
    for (int i = 0; i < factor; i += 4)
    {
        __m128 sum = _mm_setzero_ps();
        for (int j = 0; j < upsamplerTaps; ++j)
            sum = _mm_add_ps (
                sum, _mm_mul_ps (_mm_loadu_ps (taps + j * upsamplerTapStride + i), _mm_set1_ps (window[j])));
        _mm_storeu_ps (out + i, sum);
    }
}

__attribute__ ((target ("avx"))) void
upsamplePhasesAvx (const float* window, const float* taps, int factor, float* out) noexcept
{
    // The window's samples across whole vectors once, for every group of eight phases.
    __m256 samples[upsamplerTaps];
    for (int j = 0; j < upsamplerTaps; ++j)
        samples[j] = _mm256_broadcast_ss (window + j);

    for (int i = 0; i < factor; i += 8)
    {
        __m256 sum = _mm256_setzero_ps();
        for (int j = 0; j < upsamplerTaps; ++j)
            sum = _mm256_add_ps (
                sum, _mm256_mul_ps (_mm256_loadu_ps (taps + j * upsamplerTapStride + i), samples[j]));
        _mm256_storeu_ps (out + i, sum);
    }
}

UpsamplePhasesFunction activeUpsamplePhases (int factor) noexcept
{
    return wideInUse && factor % 8 == 0 ? &upsamplePhasesAvx : &upsamplePhases;
}

} // namespace vantorel::machine
