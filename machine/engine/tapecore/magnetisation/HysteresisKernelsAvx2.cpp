// Compiled without -mavx2 and with -ffp-contract=off: the code below the target pragma carries
// the AVX2/FMA target (it runs only where the processor has it), and only the multiply-adds
// written as such are fused, the same ones in the scalar and the pair form.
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
double integrateFused (const dsp::LangevinTable& table,
                       const Params& p,
                       double M,
                       double previousField,
                       double dH,
                       bool twoSteps,
                       double& magnetisationGuess) noexcept
{
    return integrate<FusedOps> (table, p, M, previousField, dH, twoSteps, magnetisationGuess);
}

__m128d integratePairFused (const dsp::LangevinTable& table,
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

#pragma GCC pop_options

const Kernels& fusedKernels() noexcept
{
    static constexpr Kernels fused{&integrateFused, &integratePairFused, &magnetiseFused};
    return fused;
}

} // namespace vantorel::machine::hysteresis
