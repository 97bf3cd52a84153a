#include "SaturatorKernel.h"

namespace vantorel::machine
{

void SaturatorKernel::run (const float* in,
                           float* out,
                           int count,
                           const SaturatorRunKernels& kernels) noexcept
{
    using tapecore::nearEqualCurveInputs;
    if (count <= 0)
        return; // nothing to do, and the filter loop below then writes every array a kernel reads
    alignas (32) double x[maxRun], x1[maxRun], split[maxRun], y[maxRun], z[maxRun];
    alignas (32) double inputs[maxRun + 1], integrals[maxRun + 1]; // [0]: the sample before
    const SaturatorRunValues values{A, B,         G,      fq,       R,          curveScale,
                                    q, kneeDepth, wetMix, outScale, saturation, langevinValues};

    for (int i = 0; i < count; ++i)
    {
        x[i] = in[i];
        lowState = (1.0 - lowCoeff) * x[i] + lowCoeff * lowState;
        x1[i] = x[i] - lowLoss * lowState;
        splitState = (1.0 - splitCoeff) * x1[i] + splitCoeff * splitState;
        split[i] = splitState;
    }
    kernels.lowBand (values, x1, split, y, count);

    for (int i = 0; i < count; ++i)
    {
        smoothState = (1.0 - smoothCoeff) * y[i] + smoothCoeff * smoothState;
        z[i] = smoothState + (y[i] - smoothState) * H1;
    }

    // The integral at the input before is the one computed for it, or is read now.
    inputs[0] = previousCurveInput;
    integrals[0] = previousAntiderivativeValid ? previousAntiderivative
                                               : dsp::lookupAntiderivative (*saturation, previousCurveInput);
    kernels.curveInputs (values, z, inputs + 1, integrals + 1, count);
    kernels.outputs (values, x, x1, z, inputs + 1, inputs, integrals + 1, integrals, out, count);

    // Between nearly equal inputs no integral was taken: the last one taken stays, and is valid
    // only if taken at the last sample.
    previousCurveInput = inputs[count];
    for (int i = count; i > 0; --i)
    {
        if (std::abs (inputs[i] - inputs[i - 1]) < nearEqualCurveInputs)
        {
            if (i == count)
                previousAntiderivativeValid = false;
            continue;
        }
        previousAntiderivative = integrals[i];
        previousAntiderivativeValid = i == count;
        break;
    }
}

} // namespace vantorel::machine
