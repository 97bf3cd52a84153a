/*
 * Instantiates the hysteresis integration templates with PlainOps as ordinary functions, bundles
 * them with magnetisePlain into kernelsPlain, and picks between that record and kernelsAvx2 at run
 * time. A caller that takes one Kernels record gets scalar, pair and stage functions of the same
 * rounding form.
 */
#include "machine/engine/tapecore/magnetisation/HysteresisKernels.h"

#include "machine/engine/tapecore/magnetisation/HysteresisKernel.h"
#include "machine/engine/common/ProcessorFeatures.h"

namespace vantorel::machine::hysteresis
{
namespace
{
double integratePlain (const dsp::LangevinTable& table,
                       const Params& p,
                       double M,
                       double previousField,
                       double dH,
                       bool twoSteps,
                       double& magnetisationGuess) noexcept
{
    return integrate<PlainOps> (table, p, M, previousField, dH, twoSteps, magnetisationGuess);
}

__m128d integratePairPlain (const dsp::LangevinTable& table,
                            const detail::PairParams& p,
                            __m128d M,
                            __m128d field,
                            __m128d dH,
                            bool twoA,
                            bool twoB,
                            __m128d& guess) noexcept
{
    return integratePair<PlainOps> (table, p, M, field, dH, twoA, twoB, guess);
}

} // namespace

// Initialised in the order of Kernels' fields: integrate, integratePair, magnetise.
const Kernels kernelsPlain{&integratePlain, &integratePairPlain, &magnetisePlain};

const Kernels& activeKernels() noexcept
{
    // The fused record is returned only where avx2VariantsInUse holds.
    return avx2VariantsInUse() ? kernelsAvx2 : kernelsPlain;
}

} // namespace vantorel::machine::hysteresis
