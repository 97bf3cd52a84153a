/*
 * Computes the same comb sums two samples per iteration in 256-bit registers, with the avx2 and
 * fma target options applied to this file only. An odd last sample is handed to the plain variant
 * with its offsets advanced.
 */
#include "machine/engine/voicing/CombPairSums.h"

#include "machine/engine/common/WindowedSinc.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2,fma")

namespace vantorel::machine
{

void combPairSumsAvx2 (const double* h,
                       float* const* history,
                       const std::uint64_t* writeStart,
                       const std::uint64_t* first,
                       std::uint64_t mask,
                       const double (*weights)[2],
                       int count,
                       double* sums) noexcept
{
    const float* const left = history[0];
    const float* const right = history[1];
    int i = 0;

    for (; i + 2 <= count; i += 2)
    {
        const auto sample = static_cast<std::uint64_t> (i);

        // Both samples of the pair go into the rings before any tap of either one is read.
        for (std::uint64_t s = sample; s < sample + 2; ++s)
        {
            history[0][(writeStart[0] + s) & mask] = static_cast<float> (h[2 * s]);
            history[1][(writeStart[1] + s) & mask] = static_cast<float> (h[2 * s + 1]);
        }

        // Lanes: sample i of both channels, then sample i + 1 of both.
        __m256d value = _mm256_setzero_pd();

        for (int t = 0; t < windowedSinc::numTaps; ++t)
        {
            const auto tap = sample + static_cast<std::uint64_t> (t);
            const __m128 entries =
                _mm_setr_ps (left[(first[0] + tap) & mask], right[(first[1] + tap) & mask],
                             left[(first[0] + tap + 1) & mask], right[(first[1] + tap + 1) & mask]);
            // Broadcasting the row's left and right weights into both 128-bit halves lines them up
            // with the lanes of sample i and of sample i + 1.
            const __m256d weight = _mm256_broadcast_pd (reinterpret_cast<const __m128d*> (weights[t]));
            value = _mm256_add_pd (value, _mm256_mul_pd (weight, _mm256_cvtps_pd (entries)));
        }

        // Four doubles land at sums[2 i] through sums[2 i + 3], in the same interleaved order the
        // plain variant writes.
        _mm256_storeu_pd (sums + 2 * i, value);
    }

    if (i < count)
    {
        // The odd last sample as the plain variant takes it.
        const auto done = static_cast<std::uint64_t> (i);
        const std::uint64_t lastWrite[2] = {writeStart[0] + done, writeStart[1] + done};
        const std::uint64_t lastFirst[2] = {first[0] + done, first[1] + done};
        // Shifting h, sums, writeStart and first by the samples already done lets the plain
        // variant treat the last sample as its own sample zero.
        combPairSumsPlain (h + 2 * i, history, lastWrite, lastFirst, mask, weights, count - i, sums + 2 * i);
    }
}

} // namespace vantorel::machine

#pragma GCC pop_options
