#pragma once

#include "machine/engine/tapecore/magnetisation/HysteresisStep.h"

#include <emmintrin.h>

// The hysteresis integration as functions picked once at load: with fused multiply-adds where
// the processor has AVX2 and FMA, else the plain SSE2 form. The two round differently in the
// last bits; each is bit-identical between its scalar and pair form.
namespace vantorel::machine
{
class TapeCoreChannel;
struct SaturatorKernel;
} // namespace vantorel::machine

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

/** A tape core channel's magnetisation stage over `calls` calls' oversampled steps, each with
    its own drift, from the saturated samples into its output and the decimator's window (if not
    null), with this form's integrate (see MagnetisationSteps.h). */
using MagnetiseFunction = bool (*) (TapeCoreChannel& channel,
                                    SaturatorKernel* leadingSaturator,
                                    const double* gainDrifts,
                                    const double* biasDrifts,
                                    float* saturated,
                                    float* window,
                                    int calls,
                                    const double* saturatorSums) noexcept;

struct Kernels
{
    IntegrateFunction integrate;
    IntegratePairFunction integratePair;
    MagnetiseFunction magnetise;
};

/** magnetise with the plain integrate (MagnetisationSteps.cpp). */
bool magnetisePlain (TapeCoreChannel& channel,
                     SaturatorKernel* leadingSaturator,
                     const double* gainDrifts,
                     const double* biasDrifts,
                     float* saturated,
                     float* window,
                     int calls,
                     const double* saturatorSums) noexcept;

/** magnetise with the fused integrate (MagnetisationStepsAvx2.cpp); only where
    avx2VariantsInUse holds. */
bool magnetiseAvx2 (TapeCoreChannel& channel,
                    SaturatorKernel* leadingSaturator,
                    const double* gainDrifts,
                    const double* biasDrifts,
                    float* saturated,
                    float* window,
                    int calls,
                    const double* saturatorSums) noexcept;

/** The SSE2 form, on any x86-64. */
extern const Kernels kernelsPlain;

/** The fused form; only where avx2VariantsInUse holds. */
extern const Kernels kernelsAvx2;

/** The form in use: the fused one where the processor has it, chosen once. */
const Kernels& activeKernels() noexcept;

} // namespace vantorel::machine::hysteresis
