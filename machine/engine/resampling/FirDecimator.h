#pragma once

namespace vantorel::machine
{

/** One FIR decimation stage over a symmetric (linear-phase) filter.

    The caller owns every buffer: `history` holds the last `historyCount` inputs of earlier calls
    (normally `tapCount` - 1) and is updated; `scratch` needs room for `historyCount` +
    `inputCount` floats. Produces `inputCount` / `step` outputs, each aligned with the first input
    of its group, and returns their number. Returns 0 and changes nothing when `tapCount` < 1,
    `step` < 1, `outputCapacity` < `inputCount` / `step` or the scratch is too small. History that
    is shorter than the filter reads as zeros. Allocation-, lock- and system-call-free.
*/
using FirDecimateFunction = int (*) (const float* input,
                                     int inputCount,
                                     const float* taps,
                                     int tapCount,
                                     float* history,
                                     int historyCount,
                                     int step,
                                     float* output,
                                     int outputCapacity,
                                     float* scratch,
                                     int scratchCapacity);

/** The variant for any x86-64 processor (four float lanes). */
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
                      int scratchCapacity) noexcept;

/** The variant for processors with AVX2 and FMA (eight float lanes, fused multiply-add); same
    contract, results may differ from `firDecimatePlain` in the last bits. Call it only where
    `avx2VariantsInUse` holds. */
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
                     int scratchCapacity) noexcept;

/** The outputs of one decimation stage straight from a caller's delay line, without copying:
    `window` points at the first of `inputCount` new samples, and at least `tapCount` - 1 earlier
    samples precede it in the same buffer. Writes `inputCount` / `step` outputs, each the very
    value the matching stage-by-stage variant gives for the same history and input. The caller
    checks the arguments (`tapCount` and `step` at least 1). */
using FirWindowFunction =
    void (*) (const float* window, int inputCount, const float* taps, int tapCount, int step, float* output);

/** The delay-line form of `firDecimatePlain`. */
void firWindowOutputsPlain (
    const float* window, int inputCount, const float* taps, int tapCount, int step, float* output) noexcept;

/** The delay-line form of `firDecimateAvx2`; only where `avx2VariantsInUse` holds. */
void firWindowOutputsAvx2 (
    const float* window, int inputCount, const float* taps, int tapCount, int step, float* output) noexcept;

/** The decimator every channel in the process uses: chosen once when the library is loaded from
    the processor's features, never changed afterwards. */
FirDecimateFunction activeFirDecimator() noexcept;

/** The delay-line form of the decimator in use: always the same variant as `activeFirDecimator`. */
FirWindowFunction activeFirWindow() noexcept;

} // namespace vantorel::machine
