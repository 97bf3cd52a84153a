// Compiled without -mavx2: only the functions below carry the AVX2/FMA target, so the library
// still loads on any x86-64 and this code runs only where the processor supports it.
#include "FirDecimator.h"
#include "FirDecimatorCommon.h"

#include <immintrin.h>

namespace vantorel::machine
{
namespace
{
constexpr int lanes = 8;

// Reverses the lane order, so a vector loaded upward from memory reads downward from its top
// address.
__attribute__ ((target ("avx2,fma"))) inline __m256 reversed (__m256 v) noexcept
{
    return _mm256_permutevar8x32_ps (v, _mm256_setr_epi32 (7, 6, 5, 4, 3, 2, 1, 0));
}

__attribute__ ((target ("avx2,fma"))) inline float
symmetricOutput (const float* s, int p, const float* taps, int tapCount) noexcept
{
    // Relies on symmetric taps, so `taps[k]` multiplies both `s[p - k]` and `rising[k]` and each
    // pair costs one multiply. For example, with `tapCount` 5 there are 2 pairs and `rising` is `s
    // + p - 4`: k = 0 sums `s[p] + s[p-4]`, k = 1 sums `s[p-1] + s[p-3]`, and the middle tap takes
    // `s[p-2]`.
    const int pairs = tapCount / 2;
    const float* rising = s + p - (tapCount - 1);

    __m256 acc = _mm256_setzero_ps();
    int k = 0;
    for (; k + lanes <= pairs; k += lanes)
    {
        const __m256 low = _mm256_loadu_ps (rising + k);
        // The load covers `s[p-k-7 .. p-k]`; once reversed, lane i holds `s[p-k-i]`, matching
        // `rising[k+i]` and `taps[k+i]`.
        const __m256 high = reversed (_mm256_loadu_ps (s + p - k - (lanes - 1)));
        acc = _mm256_fmadd_ps (_mm256_add_ps (low, high), _mm256_loadu_ps (taps + k), acc);
    }

    // Folds eight lanes to four, then sums them in a fixed pairing so the order of additions never
    // varies.
    const __m128 folded = _mm_add_ps (_mm256_castps256_ps128 (acc), _mm256_extractf128_ps (acc, 1));
    alignas (16) float partial[4];
    _mm_store_ps (partial, folded);
    float sum = (partial[0] + partial[1]) + (partial[2] + partial[3]);

    // Pairs left over after the last full group of eight are summed one at a time.
    for (; k < pairs; ++k)
        sum += (s[p - k] + rising[k]) * taps[k];
    if (tapCount % 2 == 1)
        sum += taps[pairs] * s[p - pairs];
    return sum;
}
} // namespace

__attribute__ ((target ("avx2,fma"))) int firDecimateAvx2 (const float* input,
                                                           int inputCount,
                                                           const float* taps,
                                                           int tapCount,
                                                           float* history,
                                                           int historyCount,
                                                           int step,
                                                           float* output,
                                                           int outputCapacity,
                                                           float* scratch,
                                                           int scratchCapacity) noexcept
{
    const int count = firdetail::beginDecimation (input, inputCount, tapCount, history, historyCount, step,
                                                  outputCapacity, scratch, scratchCapacity);
    if (count < 0)
        return 0;

    // `s` points at the first new input, so negative indexes reach the `historyCount` history
    // values stored before it in scratch.
    const float* s = scratch + historyCount;
    for (int j = 0; j < count; ++j)
    {
        const int p = j * step;
        // The vector path runs only when the whole window lies inside scratch. For example, with
        // 31 taps and a `historyCount` of 30, p = 0 reaches index -30 and still qualifies; with a
        // `historyCount` of 10, every p up to 19 takes `edgeOutput` instead.
        output[j] = (p - (tapCount - 1) >= -historyCount)
                        ? symmetricOutput (s, p, taps, tapCount)
                        : firdetail::edgeOutput (s, p, taps, tapCount, historyCount);
    }

    firdetail::finishDecimation (history, historyCount, scratch, inputCount);
    return count;
}

// Has no history and no argument checks. Each output reads `window[j*step - (tapCount-1)]`, so the
// caller must keep `tapCount - 1` readable floats before `window`, and `step` must be at least 1.
__attribute__ ((target ("avx2,fma"))) void firWindowOutputsAvx2 (
    const float* window, int inputCount, const float* taps, int tapCount, int step, float* output) noexcept
{
    const int count = inputCount / step;
    for (int j = 0; j < count; ++j)
        output[j] = symmetricOutput (window, j * step, taps, tapCount);
}

} // namespace vantorel::machine
