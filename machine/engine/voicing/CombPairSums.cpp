// Compiled without -mavx: only combPairSumsAvx carries the AVX target.
#include "machine/engine/voicing/CombPairSums.h"

#include "machine/engine/common/DoubleLanes.h"
#include "machine/engine/common/ProcessorFeatures.h"
#include "machine/engine/common/WindowedSinc.h"

#include <immintrin.h>

namespace vantorel::machine
{
namespace
{
constexpr int numTaps = windowedSinc::numTaps;

// One sample of both channels, as the plain variant runs every sample.
inline void combPairSample (const double* h,
                            float* const* history,
                            const std::uint64_t* writeStart,
                            const std::uint64_t* first,
                            std::uint64_t mask,
                            const double (*weights)[2],
                            int i,
                            double* sums) noexcept
{
    const auto sample = static_cast<std::uint64_t> (i);
    history[0][(writeStart[0] + sample) & mask] = static_cast<float> (h[2 * i]);
    history[1][(writeStart[1] + sample) & mask] = static_cast<float> (h[2 * i + 1]);
    DoublePair value = 0.0;

    for (int t = 0; t < numTaps; ++t)
    {
        const auto tap = sample + static_cast<std::uint64_t> (t);
        const DoublePair entry = DoublePair::ofLanes (static_cast<double> (history[0][(first[0] + tap) & mask]),
                                                      static_cast<double> (history[1][(first[1] + tap) & mask]));
        value = value + DoublePair (_mm_load_pd (weights[t])) * entry;
    }

    _mm_storeu_pd (sums + 2 * i, value.v);
}

CombPairSumsFunction chooseCombPairSums() noexcept
{
    return processorHasAvx() ? &combPairSumsAvx : &combPairSums;
}

// Chosen once while the library loads, before any instance exists.
const CombPairSumsFunction combPairSumsInUse = chooseCombPairSums();
} // namespace

void combPairSums (const double* h,
                   float* const* history,
                   const std::uint64_t* writeStart,
                   const std::uint64_t* first,
                   std::uint64_t mask,
                   const double (*weights)[2],
                   int count,
                   double* sums) noexcept
{
    for (int i = 0; i < count; ++i)
        combPairSample (h, history, writeStart, first, mask, weights, i, sums);
}

__attribute__ ((target ("avx"))) void combPairSumsAvx (const double* h,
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

        for (std::uint64_t s = sample; s < sample + 2; ++s)
        {
            history[0][(writeStart[0] + s) & mask] = static_cast<float> (h[2 * s]);
            history[1][(writeStart[1] + s) & mask] = static_cast<float> (h[2 * s + 1]);
        }

        // Lanes: sample i of both channels, then sample i + 1 of both.
        __m256d value = _mm256_setzero_pd();

        for (int t = 0; t < numTaps; ++t)
        {
            const auto tap = sample + static_cast<std::uint64_t> (t);
            const __m128 entries =
                _mm_setr_ps (left[(first[0] + tap) & mask], right[(first[1] + tap) & mask],
                             left[(first[0] + tap + 1) & mask], right[(first[1] + tap + 1) & mask]);
            const __m256d weight = _mm256_broadcast_pd (reinterpret_cast<const __m128d*> (weights[t]));
            value = _mm256_add_pd (value, _mm256_mul_pd (weight, _mm256_cvtps_pd (entries)));
        }

        _mm256_storeu_pd (sums + 2 * i, value);
    }

    if (i < count)
        combPairSample (h, history, writeStart, first, mask, weights, i, sums);
}

CombPairSumsFunction activeCombPairSums() noexcept
{
    // Until the loader has run the initialiser above the portable variant answers.
    return combPairSumsInUse != nullptr ? combPairSumsInUse : &combPairSums;
}

} // namespace vantorel::machine
