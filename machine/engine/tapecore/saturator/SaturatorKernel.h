#pragma once

#include "machine/engine/tapecore/saturator/SaturatorRunKernels.h"
#include "machine/engine/tapecore/saturator/SaturatorState.h"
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
struct SaturatorKernel : tapecore::SaturatorState<1>
{
    static constexpr int maxRun = 16;

    double A, B, G, H1, q, fq, R;
    double lowCoeff, lowLoss, splitCoeff, smoothCoeff, curveScale, kneeDepth, wetMix,
        outScale; ///< lowLoss: 1 - lowGain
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
            lowState = (1.0 - lowCoeff) * x[i] + lowCoeff * lowState;
            x1[i] = x[i] - lowLoss * lowState;
            splitState = (1.0 - splitCoeff) * x1[i] + splitCoeff * splitState;
            split[i] = splitState;
        }
    }

    /** The smoothing of the low band's output y into z over `count` samples. */
    void filterSmooth (const double* y, double* z, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            smoothState = (1.0 - smoothCoeff) * y[i] + smoothCoeff * smoothState;
            z[i] = smoothState + (y[i] - smoothState) * H1;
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
    using namespace tapecore;

    lowState = (1.0 - lowCoeff) * x + lowCoeff * lowState;
    const double x1 = x - lowLoss * lowState;

    // The low band below the split goes through the Langevin function at unit small-signal gain.
    splitState = (1.0 - splitCoeff) * x1 + splitCoeff * splitState;
    const double lang = dsp::langevin (*langevinValues, G * splitState).value;
    const double y = x1 + A * (3.0 * lang / G - splitState);

    smoothState = (1.0 - smoothCoeff) * y + smoothCoeff * smoothState;
    const double z = smoothState + (y - smoothState) * H1;

    // First-order antiderivative anti-aliasing through the curve; the integral at the previous
    // input is the one computed one sample ago.
    const double u = curveScale * z + q;
    double c;
    if (std::abs (u - previousCurveInput) < nearEqualCurveInputs)
    {
        c = dsp::saturationCurve ((u + previousCurveInput) / 2.0);
        previousAntiderivativeValid = false;
    }
    else
    {
        const double integralHere = dsp::lookupAntiderivative (*saturation, u);
        const double integralBefore = previousAntiderivativeValid
                                          ? previousAntiderivative
                                          : dsp::lookupAntiderivative (*saturation, previousCurveInput);
        c = (integralHere - integralBefore) / (u - previousCurveInput);
        previousAntiderivative = integralHere;
        previousAntiderivativeValid = true;
    }
    previousCurveInput = u;

    double s = (c - fq) * R;

    // The knee acts on positive excursions only.
    if (kneeDepth > 0.0 && z > kneeStart)
    {
        const double k = softplus (kneeSharpness * (z - kneeCentre)) / kneeSharpness;
        s = s - kneeDepth * (k * k);
    }

    return x + wetMix * (outScale * ((1.0 - B) * z + B * s) - x1);
}

} // namespace vantorel::machine
