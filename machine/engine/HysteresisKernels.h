#pragma once

#include "HysteresisStep.h"

#include <emmintrin.h>

// The hysteresis integration as functions picked once at load: with fused multiply-adds where
// the processor has AVX2 and FMA, else the plain SSE2 form. The two round differently in the
// last bits; each is bit-identical between its scalar and pair form.
namespace vantorel::machine::hysteresis
{

/** integrate (see HysteresisKernel.h). */
using IntegrateFunction = double (*) (const dsp::LangevinTable& table,
                                      const Params& p,
                                      double M,
                                      double previousField,
                                      double dH,
                                      bool twoSteps,
                                      double& magnetisationGuess) noexcept;

/** integratePair (see HysteresisKernel.h). */
using IntegratePairFunction = __m128d (*) (const dsp::LangevinTable& table,
                                           const detail::PairParams& p,
                                           __m128d M,
                                           __m128d field,
                                           __m128d dH,
                                           bool twoA,
                                           bool twoB,
                                           __m128d& guess) noexcept;

struct Kernels
{
    IntegrateFunction integrate;
    IntegratePairFunction integratePair;
};

/** The SSE2 form, on any x86-64. */
const Kernels& plainKernels() noexcept;

/** The fused form; only where processorHasAvx2AndFma holds. */
const Kernels& fusedKernels() noexcept;

/** The form in use: the fused one where the processor has it, unless the environment variable
    VANTOREL_PLAIN_HYSTERESIS is set (read once at load, so the tests can run either form). */
const Kernels& activeKernels() noexcept;

} // namespace vantorel::machine::hysteresis
