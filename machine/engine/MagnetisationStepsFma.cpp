// Compiled without -mavx2, with -ffp-contract=off and without the SLP vectoriser (see
// CMakeLists.txt): the code below the target pragma carries the AVX2/FMA target (it runs only
// where the processor has it), and only the multiply-adds written as such are fused. The step
// loop's plain inline code (TapeCoreMagnetisation.h, and through it the saturator's) comes
// before the target options.
#include "HysteresisKernels.h"
#include "TapeCoreMagnetisation.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2,fma")

#include "HysteresisFusedOps.h"
#include "MagnetisationSteps.h"

namespace vantorel::machine::hysteresis
{
void magnetiseFused (TapeCoreChannel& channel,
                     SaturatorKernel* leadingSaturator,
                     double gainDrift,
                     double biasDrift,
                     float* saturated,
                     float* window) noexcept
{
    MagnetisationSteps<FusedOps>::run (channel, leadingSaturator, gainDrift, biasDrift, saturated, window);
}
} // namespace vantorel::machine::hysteresis

#pragma GCC pop_options
