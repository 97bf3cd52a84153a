#pragma once

#include "shared/dsp/Langevin.h"
#include "shared/dsp/SaturationTable.h"

namespace vantorel::machine
{

/** The record saturator's values that hold for one call of one channel, as its run kernels read
    them. */
struct SaturatorRunValues
{
    double A, B, G, fq, R, curveScale, q, kneeDepth, wetMix, outScale;
    const dsp::SaturationTable* saturation;
    const dsp::LangevinTable* langevinValues;
};

/** The record saturator's per-sample work that does not depend on the samples before it, over a
    run of one channel's oversampled samples (count <= 16). The saturator's one-pole filters run
    sample by sample between these steps; everything else here runs several samples at a time.

    lowBand: y[i] = x1[i] + A (3 L(G split[i]) / G - split[i]), L the Langevin function.

    curveInputs: u[i] = curveScale z[i] + q, and integral[i], the curve's integral at u[i].

    outputs: the saturator's output for each sample, rounded to float, from its input x, the low
    band's x1, z, and the curve inputs and integrals at this sample (u, integral) and the one
    before (uBefore, integralBefore): the antiderivative's difference quotient, or the curve
    itself between nearly equal inputs, then the knee and the mix.

    Each value is the saturator's scalar expression, operation for operation, except the knee's
    softplus, taken inline (saturatorSoftplus) in both variants. The AVX2 variants do
    four samples per vector, without FMA, so both variants give the same bits. */
struct SaturatorRunKernels
{
    void (*lowBand) (
        const SaturatorRunValues&, const double* x1, const double* split, double* y, int count) noexcept;
    void (*curveInputs) (
        const SaturatorRunValues&, const double* z, double* u, double* integral, int count) noexcept;
    void (*outputs) (const SaturatorRunValues&,
                     const double* x,
                     const double* x1,
                     const double* z,
                     const double* u,
                     const double* uBefore,
                     const double* integral,
                     const double* integralBefore,
                     float* out,
                     int count) noexcept;
    /** The knee's softplus (saturatorSoftplus) of each value, as outputs computes it; for the
        tests. */
    void (*kneeSoftplus) (const double* t, double* g, int count) noexcept;
};

extern const SaturatorRunKernels saturatorRunKernelsPlain;
extern const SaturatorRunKernels saturatorRunKernelsAvx2; // only where avx2VariantsInUse holds

/** The curve's value between two nearly equal inputs, which outputs takes in place of the
    antiderivative's difference quotient. */
inline double saturatorCurveBetween (double u, double uBefore) noexcept
{
    return dsp::saturationCurve ((u + uBefore) / 2.0);
}

/** The variant chosen when the library loaded. */
const SaturatorRunKernels& activeSaturatorRunKernels() noexcept;

} // namespace vantorel::machine
