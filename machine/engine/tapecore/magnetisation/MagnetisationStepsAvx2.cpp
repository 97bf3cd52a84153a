// Compiled without -mavx2, with -ffp-contract=off and without the SLP vectoriser (see
// CMakeLists.txt): the code below the target pragma carries the AVX2/FMA target (it runs only
// where the processor has it), and only the multiply-adds written as such are fused. The step
// loop's plain inline code (TapeCoreMagnetisation.h, and through it the saturator's) comes
// before the target options.
#include "machine/engine/tapecore/magnetisation/HysteresisKernels.h"
#include "machine/engine/tapecore/magnetisation/TapeCoreMagnetisation.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2,fma")

#include "machine/engine/tapecore/magnetisation/HysteresisFusedOps.h"
#include "machine/engine/tapecore/magnetisation/MagnetisationSteps.h"

namespace vantorel::machine::hysteresis
{
bool magnetiseFused (TapeCoreChannel& channel,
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
