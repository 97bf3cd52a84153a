#include "machine/engine/resampling/UpsamplerPhases.h"

#include <immintrin.h>

namespace vantorel::machine
{

// Computes factor output phases at once, four per vector: out[i] sums window[j] * taps[j *
// upsamplerTapStride + i] over upsamplerTaps entries, in j order.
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

} // namespace vantorel::machine
