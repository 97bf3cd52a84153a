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
int firDecimate (const float* input,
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
    contract, results may differ from `firDecimate` in the last bits. Call it only where
    `processorHasAvx2AndFma` holds. */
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

/** Whether this processor supports both AVX2 and FMA. */
bool processorHasAvx2AndFma() noexcept;

/** The decimator every channel in the process uses: chosen once when the library is loaded from
    the processor's features, never changed afterwards. */
FirDecimateFunction activeFirDecimator() noexcept;

} // namespace vantorel::machine
