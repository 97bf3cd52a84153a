// The step loop's plain inline code (TapeCoreMagnetisation.h, and through it the saturator's)
// comes before the target options; the loop itself, with the hysteresis templates, inside them.
#include "machine/engine/tapecore/magnetisation/HysteresisKernels.h"
#include "machine/engine/tapecore/magnetisation/TapeCoreMagnetisation.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2,fma")

#include "machine/engine/tapecore/magnetisation/HysteresisFusedOps.h"
#include "machine/engine/tapecore/magnetisation/MagnetisationSteps.h"

namespace vantorel::machine::hysteresis
{
bool magnetiseAvx2 (TapeCoreChannel& channel,
                    SaturatorKernel* leadingSaturator,
                    const double* gainDrifts,
                    const double* biasDrifts,
                    float* saturated,
                    float* window,
                    int calls,
                    const double* saturatorSums) noexcept
{
    return MagnetisationSteps<FusedOps>::run (channel, leadingSaturator, gainDrifts, biasDrifts, saturated,
                                              window, calls, saturatorSums);
}
} // namespace vantorel::machine::hysteresis

#pragma GCC pop_options
