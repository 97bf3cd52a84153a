#include "machine/engine/tapecore/saturator/SaturatorRunKernels.h"

#include "machine/engine/common/InlineExpLog.h"
#include "machine/engine/common/ProcessorFeatures.h"
#include "machine/engine/tapecore/saturator/SaturatorCurvePoint.h"
#include "machine/engine/tapecore/TapeCoreStageConstants.h"

#include <cmath>

namespace vantorel::machine
{
namespace
{
using namespace tapecore;

//==============================================================================
// The scalar expressions, one sample at a time.

void lowBandPlain (
    const SaturatorRunValues& v, const double* x1, const double* split, double* y, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const double lang = dsp::langevin (*v.langevinValues, v.G * split[i]).value;
        y[i] = x1[i] + v.A * (3.0 * lang / v.G - split[i]);
    }
}

void curveInputsPlain (
    const SaturatorRunValues& v, const double* z, double* u, double* integral, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        u[i] = v.curveScale * z[i] + v.q;
        integral[i] = dsp::lookupAntiderivative (*v.saturation, u[i]);
    }
}

/** s less the knee, which acts on positive excursions only. */
double withKnee (double s, double z, double kneeDepth) noexcept
{
    const double k = saturatorSoftplus (kneeSharpness * (z - kneeCentre)) / kneeSharpness;
    return s - kneeDepth * (k * k);
}

void outputsPlain (const SaturatorRunValues& v,
                   const double* x,
                   const double* x1,
                   const double* z,
                   const double* u,
                   const double* uBefore,
                   const double* integral,
                   const double* integralBefore,
                   float* out,
                   int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const double c = std::abs (u[i] - uBefore[i]) < nearEqualCurveInputs
                             ? saturatorCurveBetween (u[i], uBefore[i])
                             : (integral[i] - integralBefore[i]) / (u[i] - uBefore[i]);
        double s = (c - v.fq) * v.R;
        if (v.kneeDepth > 0.0 && z[i] > kneeStart)
            s = withKnee (s, z[i], v.kneeDepth);
        out[i] = static_cast<float> (x[i] + v.wetMix * (v.outScale * ((1.0 - v.B) * z[i] + v.B * s) - x1[i]));
    }
}

void kneeSoftplusPlain (const double* t, double* g, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        g[i] = saturatorSoftplus (t[i]);
}

} // namespace

const SaturatorRunKernels saturatorRunKernelsPlain{&lowBandPlain, &curveInputsPlain, &outputsPlain,
                                                   &kneeSoftplusPlain};

const SaturatorRunKernels& activeSaturatorRunKernels() noexcept
{
    return avx2VariantsInUse() ? saturatorRunKernelsAvx2 : saturatorRunKernelsPlain;
}

} // namespace vantorel::machine
