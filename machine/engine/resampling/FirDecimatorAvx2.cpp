/*
 * Implements the AVX2 and FMA variant of the symmetric FIR decimator, with eight float lanes and
 * fused multiply-adds. Each output sums whole vectors of mirrored sample pairs, folds eight lanes
 * to four and four to one in a fixed order, and finishes leftover pairs and any middle tap with
 * explicit scalar fused adds. The delay-line form computes two outputs at a time, sharing the tap
 * loads, and routes the common filter lengths to compile-time copies. The stage form goes one
 * output at a time through the shared staging, edge and history helpers.
 */
#include "machine/engine/resampling/FirDecimator.h"
#include "machine/engine/resampling/FirDecimatorCommon.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2,fma")

namespace vantorel::machine
{
namespace
{
constexpr int lanes = 8;

inline __m256 reversed (__m256 v) noexcept
{
    // The index vector 7 down to 0 reverses all eight lanes across both 128-bit halves, which an
    // in-lane shuffle cannot do.
    return _mm256_permutevar8x32_ps (v, _mm256_setr_epi32 (7, 6, 5, 4, 3, 2, 1, 0));
}

/** The eight-lane partial sums of one output over the first `vectors` * 8 tap pairs. */
__attribute__ ((always_inline)) inline __m256
pairedSums (const float* s, int p, const float* taps, int tapCount, int vectors) noexcept
{
    const float* rising = s + p - (tapCount - 1);
    // falling - 8 v spans s[p - 8 v - 7] through s[p - 8 v]; once reversed, lane i is s[p - 8 v -
    // i], the partner of rising[8 v + i].
    const float* falling = s + p - (lanes - 1);

    __m256 acc = _mm256_setzero_ps();
    for (int v = 0; v < vectors; ++v)
    {
        const __m256 low = _mm256_loadu_ps (rising + lanes * v);
        const __m256 high = reversed (_mm256_loadu_ps (falling - lanes * v));
        // (low + high) * taps + acc with a single rounding.
        acc = _mm256_fmadd_ps (_mm256_add_ps (low, high), _mm256_loadu_ps (taps + lanes * v), acc);
    }
    return acc;
}

inline __m128 folded (__m256 acc) noexcept
{
    // Lane i becomes acc[i] + acc[i + 4], halving the width before the pairwise reduction.
    return _mm_add_ps (_mm256_castps256_ps128 (acc), _mm256_extractf128_ps (acc, 1));
}

/** sum + a * b, fused, whatever the compiler would make of the loop around it. */
__attribute__ ((always_inline)) inline float fusedAdd (float sum, float a, float b) noexcept
{
    // The product and the add are rounded once together, whether or not the compiler would have
    // contracted a plain expression.
    return _mm_cvtss_f32 (_mm_fmadd_ss (_mm_set_ss (a), _mm_set_ss (b), _mm_set_ss (sum)));
}

/** The pairs past the last whole vector, and the middle tap of an odd filter. Fused explicitly,
    so that every caller gives the same bits. */
__attribute__ ((always_inline)) inline float
finishOutput (float sum, const float* s, int p, const float* taps, int tapCount) noexcept
{
    const int pairs = tapCount / 2;
    const float* rising = s + p - (tapCount - 1);
    // k starts at the first pair no whole vector covered: 21 taps give pairs 10, so k runs 8 and
    // 9; 81 taps give pairs 40, so none run and only the middle tap remains.
    for (int k = pairs - pairs % lanes; k < pairs; ++k)
        sum = fusedAdd (sum, s[p - k] + rising[k], taps[k]);
    if (tapCount % 2 == 1)
        sum = fusedAdd (sum, taps[pairs], s[p - pairs]);
    return sum;
}

__attribute__ ((always_inline)) inline float
symmetricOutput (const float* s, int p, const float* taps, int tapCount) noexcept
{
    alignas (16) float partial[4];
    // There are tapCount / 2 / lanes whole vectors, so 129 taps give 64 pairs in 8 vectors.
    _mm_store_ps (partial, folded (pairedSums (s, p, taps, tapCount, tapCount / 2 / lanes)));
    const float sum = (partial[0] + partial[1]) + (partial[2] + partial[3]);
    return finishOutput (sum, s, p, taps, tapCount);
}

/** Two outputs at once: the two sums run side by side and reduce together, in the very order
    symmetricOutput adds. */
__attribute__ ((always_inline)) inline void
symmetricOutputs (const float* s, int p, int q, const float* taps, int tapCount, float* output) noexcept
{
    const int vectors = tapCount / 2 / lanes;
    const float* risingP = s + p - (tapCount - 1);
    const float* risingQ = s + q - (tapCount - 1);
    const float* fallingP = s + p - (lanes - 1);
    const float* fallingQ = s + q - (lanes - 1);

    __m256 accP = _mm256_setzero_ps();
    __m256 accQ = _mm256_setzero_ps();
    for (int v = 0; v < vectors; ++v)
    {
        const __m256 tap = _mm256_loadu_ps (taps + lanes * v);
        const __m256 lowP = _mm256_loadu_ps (risingP + lanes * v);
        const __m256 highP = reversed (_mm256_loadu_ps (fallingP - lanes * v));
        const __m256 lowQ = _mm256_loadu_ps (risingQ + lanes * v);
        const __m256 highQ = reversed (_mm256_loadu_ps (fallingQ - lanes * v));
        accP = _mm256_fmadd_ps (_mm256_add_ps (lowP, highP), tap, accP);
        accQ = _mm256_fmadd_ps (_mm256_add_ps (lowQ, highQ), tap, accQ);
    }

    // (p0 + p1) + (p2 + p3) for both, by two horizontal adds.
    const __m128 halves = _mm_hadd_ps (folded (accP), folded (accQ));
    // halves holds (P0+P1, P2+P3, Q0+Q1, Q2+Q3); adding it to itself puts (P0+P1)+(P2+P3) in lane
    // 0 and the matching Q sum in lane 1.
    const __m128 sums = _mm_hadd_ps (halves, halves);
    output[0] = finishOutput (_mm_cvtss_f32 (sums), s, p, taps, tapCount);
    // movehdup copies lane 1 into lane 0 so that cvtss can read the Q sum.
    output[1] = finishOutput (_mm_cvtss_f32 (_mm_movehdup_ps (sums)), s, q, taps, tapCount);
}

__attribute__ ((always_inline)) inline void windowOutputs (
    const float* window, int count, const float* taps, int tapCount, int step, float* output) noexcept
{
    int j = 0;
    // Outputs are taken two at a time; an odd last output takes the single path.
    for (; j + 2 <= count; j += 2)
        symmetricOutputs (window, j * step, (j + 1) * step, taps, tapCount, output + j);
    if (j < count)
        output[j] = symmetricOutput (window, j * step, taps, tapCount);
}

/** windowOutputs for one filter length known when compiling: the loops unroll and the tails
    vanish. */
template <int tapCount>
void windowOutputsOf (const float* window, int count, const float* taps, int step, float* output) noexcept
{
    // With tapCount a template constant, the vector count and tail bounds inside the inlined
    // windowOutputs become constants.
    windowOutputs (window, count, taps, tapCount, step, output);
}
} // namespace

int firDecimateAvx2 (const float* input,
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

    const float* s = scratch + historyCount;
    for (int j = 0; j < count; ++j)
    {
        const int p = j * step;
        // The same edge test as the plain variant: the edge path runs only while the span reaches
        // before the staged history.
        output[j] = (p - (tapCount - 1) >= -historyCount)
                        ? symmetricOutput (s, p, taps, tapCount)
                        : firdetail::edgeOutput (s, p, taps, tapCount, historyCount);
    }

    firdetail::finishDecimation (history, historyCount, scratch, inputCount);
    return count;
}

void firWindowOutputsAvx2 (
    const float* window, int inputCount, const float* taps, int tapCount, int step, float* output) noexcept
{
    const int count = inputCount / step;

    // The tape core's stage lengths (20 taps per step first, 64 last).
    switch (tapCount)
    {
    // In all four listed lengths, pairs is a multiple of eight (81 gives 40, 257 gives 128), so
    // only the middle tap follows the vectors.
    case 81:
        return windowOutputsOf<81> (window, count, taps, step, output);
    case 129:
        return windowOutputsOf<129> (window, count, taps, step, output);
    case 161:
        return windowOutputsOf<161> (window, count, taps, step, output);
    case 257:
        return windowOutputsOf<257> (window, count, taps, step, output);
    default:
        // Any other length runs the same code with its loop bounds computed at run time.
        return windowOutputs (window, count, taps, tapCount, step, output);
    }
}

} // namespace vantorel::machine

#pragma GCC pop_options
