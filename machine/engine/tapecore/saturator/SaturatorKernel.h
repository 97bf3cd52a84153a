#pragma once

#include "machine/engine/tapecore/saturator/SaturatorMaths.h"
#include "machine/engine/tapecore/saturator/SaturatorRunKernels.h"
#include "machine/engine/tapecore/saturator/SaturatorSample.h"
#include "machine/engine/tapecore/saturator/SaturatorState.h"
#include "machine/engine/tapecore/saturator/SaturatorValues.h"
#include "machine/engine/tapecore/TapeCoreStageConstants.h"
#include "shared/dsp/Langevin.h"
#include "shared/dsp/SaturationTable.h"

#include <cmath>

namespace vantorel::machine
{

/** The record saturator of one channel for one call: the values that follow its envelopes,
    its coefficients and its running state, as local copies. `process` takes one oversampled
    sample; `run` takes a call's samples at once with the same result, bit for bit, except that
    its knee takes the softplus inline (saturatorSoftplus, within a few units in the last place
    of the library's `softplus`, which `process` keeps: it is the faster of the two sample by
    sample), so an output under the knee may round to the next float. */
struct SaturatorKernel : tapecore::SaturatorState<1>, tapecore::SaturatorValues<1>
{
    static constexpr int maxRun = 16;

    const dsp::SaturationTable* saturation;
    const dsp::LangevinTable* langevinValues;

    double process (double x) noexcept;

    /** process () over `count` samples (at most maxRun), each output rounded to float: the
        one-pole filters go sample by sample, the reads between them several samples at a time
        (SaturatorRunKernels). */
    void run (const float* in,
              float* out,
              int count,
              const SaturatorRunKernels& kernels = activeSaturatorRunKernels()) noexcept;

    // run's stages, for a caller that takes several calls through each stage in turn.

    /** The low cut and the split band over `count` samples: each input x, the input less its
        low band (x1) and the split band. */
    void filterLowAndSplit (const float* in, double* x, double* x1, double* split, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            x[i] = in[i];
            lowState = saturatorMaths::onePole (lowState, lowCoeff, x[i]);
            x1[i] = saturatorMaths::lowCut (x[i], lowLoss, lowState);
            splitState = saturatorMaths::onePole (splitState, splitCoeff, x1[i]);
            split[i] = splitState;
        }
    }

    /** The smoothing of the low band's output y into z over `count` samples. */
    void filterSmooth (const double* y, double* z, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            smoothState = saturatorMaths::onePole (smoothState, smoothCoeff, y[i]);
            z[i] = saturatorMaths::softened (smoothState, y[i], H1);
        }
    }

    SaturatorRunValues runValues() const noexcept
    {
        return {A, B, G, fq, R, curveScale, q, kneeDepth, wetMix, outScale, saturation, langevinValues};
    }

    /** The integral at the curve input before the first of a run. */
    double integralBefore() const noexcept
    {
        return previousAntiderivativeValid ? previousAntiderivative
                                           : dsp::lookupAntiderivative (*saturation, previousCurveInput);
    }

    /** Keeps the last curve input and integral of a run of `count` samples: inputs[0] and
        integrals[0] are those before the run. */
    void keepLastCurveInput (const double* inputs, const double* integrals, int count) noexcept;
};

inline double SaturatorKernel::process (double x) noexcept
{
    return saturateSample<1> (*this, x);
}

} // namespace vantorel::machine
