#include "machine/engine/tapecore/magnetisation/HysteresisKernels.h"

#include "machine/engine/tapecore/magnetisation/HysteresisKernel.h"
#include "machine/engine/common/ProcessorFeatures.h"

#include <cstdlib>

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

const Kernels plain{&integratePlain, &integratePairPlain, &magnetisePlain};

const Kernels* chooseKernels() noexcept
{
    if (std::getenv ("VANTOREL_PLAIN_HYSTERESIS") != nullptr || !processorHasAvx2AndFma())
        return &plain;
    return &fusedKernels();
}

const Kernels* const kernelsInUse = chooseKernels();
} // namespace

const Kernels& plainKernels() noexcept
{
    return plain;
}

const Kernels& activeKernels() noexcept
{
    // Until the loader has run the initialiser above (only another static initialiser could ask
    // that early) the plain form answers.
    return kernelsInUse != nullptr ? *kernelsInUse : plain;
}

} // namespace vantorel::machine::hysteresis
