/*
 * Holds the scalar versions of the saturator's run kernels and picks between them and the AVX2
 * set. Each scalar kernel loops one sample at a time over the same saturatorMaths expressions the
 * per-sample path uses. The plain table also finishes runs for three of the AVX2 kernels, which
 * pass it their last count % 4 samples. activeSaturatorRunKernels decides on each call from
 * avx2VariantsInUse.
 */
#include "machine/engine/tapecore/saturator/SaturatorRunKernels.h"

#include "machine/engine/common/InlineExpLog.h"
#include "machine/engine/common/ProcessorFeatures.h"
#include "machine/engine/tapecore/saturator/SaturatorCurvePoint.h"
#include "machine/engine/tapecore/saturator/SaturatorMaths.h"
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
        // L is read at G times the split band, and lowBand divides by G again. Since L(x) is close
        // to x/3 near zero, the factor 3 gives a small-signal gain of one.
        const double lang = dsp::langevin (*v.langevinValues, v.G * split[i]).value;
        y[i] = saturatorMaths::lowBand (x1[i], split[i], lang, v.A, v.G);
    }
}

void curveInputsPlain (
    const SaturatorRunValues& v, const double* z, double* u, double* integral, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        u[i] = saturatorMaths::curveInput (z[i], v.curveScale, v.q);
        // Each curve input's integral is stored beside it, so that outputs can pair it with the
        // one before to form the difference quotient.
        integral[i] = dsp::lookupAntiderivative (*v.saturation, u[i]);
    }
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
        using namespace saturatorMaths;
        const double difference = u[i] - uBefore[i];
        // Below nearEqualCurveInputs the quotient would divide by a near-zero step, so the curve
        // is read at the midpoint instead. For example, u = 0.5 and uBefore = 0.5 give
        // saturationCurve (0.5).
        const double c = std::abs (difference) < nearEqualCurveInputs
                             ? saturatorCurveBetween (u[i], uBefore[i])
                             : differenceQuotient (integral[i], integralBefore[i], difference);
        double s = shaped (c, v.fq, v.R);
        // The knee acts on positive excursions only.
        if (v.kneeDepth > 0.0 && z[i] > kneeStart)
            s = bentByKnee (s, saturatorSoftplus (kneeArgument (z[i])), v.kneeDepth);
        // The arithmetic stays in double throughout; only the final mix is rounded to float.
        out[i] = static_cast<float> (mixed (x[i], x1[i], z[i], s, v.B, v.outScale, v.wetMix));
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
    // Both sets take the knee's softplus inline, so callers see the same bits whichever set is
    // chosen here.
    return avx2VariantsInUse() ? saturatorRunKernelsAvx2 : saturatorRunKernelsPlain;
}

} // namespace vantorel::machine
