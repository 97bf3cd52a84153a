#pragma once

#include "machine/engine/common/DoubleLanes.h"
#include "machine/engine/tapecore/LaneForms.h"
#include "machine/engine/tapecore/TapeCoreStageConstants.h"
#include "machine/engine/tapecore/saturator/SaturatorMaths.h"
#include "machine/engine/tapecore/saturator/SaturatorRunKernels.h"

// The record saturator's step for one oversampled sample, written once for one channel
// (numLanes 1) or two side by side (numLanes 2): SaturatorKernel::process and the pair's process.
namespace vantorel::machine
{
/** Takes input x through the saturator `k` (its state, its call's values and coefficients, each
    a double or a lane pair as numLanes says) and returns its output. The integral at the
    previous curve input is the one taken a sample ago while it is valid; nearly equal inputs and
    the knee go lane by lane, rare as they are. The knee's softplus is the library's. */
template <int numLanes, typename Kernel>
__attribute__ ((always_inline)) inline LaneDouble<numLanes> saturateSample (Kernel& k, LaneDouble<numLanes> x) noexcept
{
    using V = LaneDouble<numLanes>;
    using namespace saturatorMaths;
    using namespace tapecore::laneForms;
    using tapecore::kneeStart;
    using tapecore::nearEqualCurveInputs;

    const V lowState = onePole (V (k.lowState), V (k.lowCoeff), x);
    const V x1 = lowCut (x, V (k.lowLoss), lowState);
    const V split = onePole (V (k.splitState), V (k.splitCoeff), x1);
    const V G = k.G;
    const V y = lowBand (x1, split, langevinValue (*k.langevinValues, G * split), V (k.A), G);
    const V smooth = onePole (V (k.smoothState), V (k.smoothCoeff), y);
    const V z = softened (smooth, y, V (k.H1));
    k.lowState = lanes::raw (lowState);
    k.splitState = lanes::raw (split);
    k.smoothState = lanes::raw (smooth);

    // Antiderivative anti-aliasing through the curve.
    const V u = curveInput (z, V (k.curveScale), V (k.q));
    const V before = k.previousCurveInput;
    const V difference = u - before;
    const int nearLanes = lanes::lessLanes (lanes::abs (difference), V (nearEqualCurveInputs));
    const V integralHere = antiderivative (*k.saturation, u);
    V integralBefore = k.previousAntiderivative;
    for (int lane = 0; lane < numLanes; ++lane)
        if (!lanes::perLane (k.previousAntiderivativeValid, lane) && (nearLanes & (1 << lane)) == 0)
            integralBefore = lanes::withLane (
                integralBefore, lane, dsp::lookupAntiderivative (*k.saturation, lanes::laneOf (before, lane)));

    V c = differenceQuotient (integralHere, integralBefore, difference);
    V kept = integralHere;
    for (int lane = 0; lane < numLanes; ++lane)
    {
        bool& valid = lanes::perLane (k.previousAntiderivativeValid, lane);
        valid = (nearLanes & (1 << lane)) == 0;
        if (!valid)
        {
            // The curve itself between two nearly equal inputs; no integral is taken there.
            c = lanes::withLane (c, lane, saturatorCurveBetween (lanes::laneOf (u, lane), lanes::laneOf (before, lane)));
            kept = lanes::withLane (kept, lane, lanes::laneOf (V (k.previousAntiderivative), lane));
        }
    }
    k.previousAntiderivative = lanes::raw (kept);
    k.previousCurveInput = lanes::raw (u);

    V s = shaped (c, V (k.fq), V (k.R));
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const double kneeDepth = lanes::laneOf (V (k.kneeDepth), lane);
        const double zLane = lanes::laneOf (z, lane);
        if (kneeDepth > 0.0 && zLane > kneeStart)
            s = lanes::withLane (s, lane,
                                 bentByKnee (lanes::laneOf (s, lane), tapecore::softplus (kneeArgument (zLane)),
                                             kneeDepth));
    }

    return mixed (x, x1, z, s, V (k.B), V (k.outScale), V (k.wetMix));
}

} // namespace vantorel::machine
