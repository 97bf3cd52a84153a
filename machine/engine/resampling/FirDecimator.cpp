/*
 * Implements the four-lane SSE variant of the symmetric FIR decimator and picks the variant the
 * process uses. A linear-phase filter's taps mirror, so each output adds the two samples that
 * share a tap before multiplying, roughly halving the multiplies. The stage form stages history
 * and input in scratch through the shared helpers. It takes the fast path where the whole filter
 * span lies inside the staged data and the zero-padding edge path otherwise, then rolls the
 * history forward. The delay-line form reads a caller's buffer directly.
 */
#include "machine/engine/resampling/FirDecimator.h"
#include "machine/engine/resampling/FirDecimatorCommon.h"
#include "machine/engine/common/ProcessorFeatures.h"

#include <immintrin.h>

namespace vantorel::machine
{
namespace
{
constexpr int lanes = 4;

/** Reverses the four lanes, so that the falling half of the window lines up with the rising one. */
inline __m128 reversed (__m128 v) noexcept
{
    // Lane 3 moves to lane 0 and so on, so [a, b, c, d] becomes [d, c, b, a].
    return _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 1, 2, 3));
}

/** One output with full history: s[p - k] and s[p - (tapCount - 1 - k)] share taps[k]. */
inline float symmetricOutput (const float* s, int p, const float* taps, int tapCount) noexcept
{
    const int pairs = tapCount / 2;
    // rising[k] is s[p - (tapCount - 1 - k)], the partner of s[p - k] on taps[k].
    const float* rising = s + p - (tapCount - 1);

    __m128 acc = _mm_setzero_ps();
    int k = 0;
    for (; k + lanes <= pairs; k += lanes)
    {
        const __m128 low = _mm_loadu_ps (rising + k);
        // Loads s[p - k - 3] through s[p - k] and reverses them, so lane i holds s[p - k - i] to
        // match rising[k + i]; with tapCount 9, pairs is 4, giving one vector and then the middle
        // tap.
        const __m128 high = reversed (_mm_loadu_ps (s + p - k - (lanes - 1)));
        acc = _mm_add_ps (acc, _mm_mul_ps (_mm_add_ps (low, high), _mm_loadu_ps (taps + k)));
    }

    alignas (16) float partial[lanes];
    _mm_store_ps (partial, acc);
    float sum = (partial[0] + partial[1]) + (partial[2] + partial[3]);

    for (; k < pairs; ++k)
        sum += (s[p - k] + rising[k]) * taps[k];
    // An odd filter's centre tap taps[pairs] has no partner and multiplies s[p - pairs] alone.
    if (tapCount % 2 == 1)
        sum += taps[pairs] * s[p - pairs];
    return sum;
}

} // namespace

int firDecimatePlain (const float* input,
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
        // p - (tapCount - 1) is the oldest index this output touches; below -historyCount,
        // edgeOutput reads the missing samples as zero. With tapCount 81 and historyCount 80,
        // every output takes the fast path.
        output[j] = (p - (tapCount - 1) >= -historyCount)
                        ? symmetricOutput (s, p, taps, tapCount)
                        : firdetail::edgeOutput (s, p, taps, tapCount, historyCount);
    }

    // Keeps the last historyCount staged samples as the history for the next call.
    firdetail::finishDecimation (history, historyCount, scratch, inputCount);
    return count;
}

void firWindowOutputsPlain (
    const float* window, int inputCount, const float* taps, int tapCount, int step, float* output) noexcept
{
    // Inputs past the last whole step give no output: inputCount 10 with step 4 yields outputs at
    // 0 and 4.
    const int count = inputCount / step;
    for (int j = 0; j < count; ++j)
        output[j] = symmetricOutput (window, j * step, taps, tapCount);
}

FirDecimateFunction activeFirDecimator() noexcept
{
    // Both selectors test the same avx2VariantsInUse, so they pick matching variants.
    return avx2VariantsInUse() ? &firDecimateAvx2 : &firDecimatePlain;
}

FirWindowFunction activeFirWindow() noexcept
{
    return avx2VariantsInUse() ? &firWindowOutputsAvx2 : &firWindowOutputsPlain;
}

} // namespace vantorel::machine
