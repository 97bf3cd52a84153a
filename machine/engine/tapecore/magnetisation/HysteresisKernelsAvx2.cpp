// The hysteresis templates are included inside the target options, so that they compile with
// the fused multiply-adds of FusedOps: only those fuse, the same ones in the scalar and the
// pair form.
#include "machine/engine/tapecore/magnetisation/HysteresisKernels.h"
#include "machine/engine/tapecore/magnetisation/HysteresisStep.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2,fma")

#include "machine/engine/tapecore/magnetisation/HysteresisFusedOps.h"
#include "machine/engine/tapecore/magnetisation/HysteresisKernel.h"

namespace vantorel::machine::hysteresis
{
namespace
{
double integrateAvx2 (const dsp::LangevinTable& table,
                      const Params& p,
                      double M,
                      double previousField,
                      double dH,
                      bool twoSteps,
                      double& magnetisationGuess) noexcept
{
    return integrate<FusedOps> (table, p, M, previousField, dH, twoSteps, magnetisationGuess);
}

__m128d integratePairAvx2 (const dsp::LangevinTable& table,
                           const detail::PairParams& p,
                           __m128d M,
                           __m128d field,
                           __m128d dH,
                           bool twoA,
                           bool twoB,
                           __m128d& guess) noexcept
{
    return integratePair<FusedOps> (table, p, M, field, dH, twoA, twoB, guess);
}
} // namespace

const Kernels kernelsAvx2{&integrateAvx2, &integratePairAvx2, &magnetiseAvx2};

} // namespace vantorel::machine::hysteresis

#pragma GCC pop_options
