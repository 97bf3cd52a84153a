#include "machine/engine/tapecore/saturator/SaturatorKernel.h"

namespace vantorel::machine
{

void SaturatorKernel::run (const float* in,
                           float* out,
                           int count,
                           const SaturatorRunKernels& kernels) noexcept
{
    if (count <= 0)
        return; // nothing to do, and the filter loop below then writes every array a kernel reads
    alignas (32) double x[maxRun], x1[maxRun], split[maxRun], y[maxRun], z[maxRun];
    alignas (32) double inputs[maxRun + 1], integrals[maxRun + 1]; // [0]: the sample before
    const SaturatorRunValues values = runValues();

    filterLowAndSplit (in, x, x1, split, count);
    kernels.lowBand (values, x1, split, y, count);
    filterSmooth (y, z, count);

    inputs[0] = previousCurveInput;
    integrals[0] = integralBefore();
    kernels.curveInputs (values, z, inputs + 1, integrals + 1, count);
    kernels.outputs (values, x, x1, z, inputs + 1, inputs, integrals + 1, integrals, out, count);
    keepLastCurveInput (inputs, integrals, count);
}

void SaturatorKernel::keepLastCurveInput (const double* inputs, const double* integrals, int count) noexcept
{
    using tapecore::nearEqualCurveInputs;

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
