#pragma once

#include "machine/engine/common/DoubleLanes.h"
#include "machine/engine/tapecore/LaneForms.h"
#include "machine/engine/tapecore/TapeCoreStageConstants.h"
#include "machine/engine/tapecore/magnetisation/HysteresisStep.h"

// The magnetisation stage's work before and after the hysteresis of one oversampled step,
// written once for one channel (numLanes 1) or two side by side (numLanes 2): the channel's
// kernel and the pair kernel run these bodies. Each lane performs the single-channel operations
// in their order, so a pair gives each channel's bits. Plain inline code, compiled alike
// wherever it is inlined (see MagnetisationStepsAvx2.cpp); always inlined, so that the step loops
// keep the stage's values and state in registers as before.
namespace vantorel::machine::tapecore
{

/** One oversampled step's field change, between the stage's input and its hysteresis. */
template <int numLanes>
struct FieldStep
{
    using V = LaneDouble<numLanes>;
    V h, bias, H, dH;
    const hysteresis::Params* params[numLanes];
    int moving;      ///< lane bits: the lanes whose field changes
    int twoSubSteps; ///< lane bits: the moving lanes that take two sub-steps
};

/** The step's field from input v (through the kernel's core shelf): the input gain and drift,
    the bias read before this sample's rotation of the phasor, the level follower and the
    modulation depth it sets, the field change. The kernel then picks the hysteresis parameters
    for the depth and the sub-steps (choose (step, d, channels...)). */
template <int numLanes, typename Kernel, typename... Channels>
__attribute__ ((always_inline)) inline FieldStep<numLanes> beginFieldStep (Kernel& k, LaneDouble<numLanes> v, Channels&... channels) noexcept
{
    using V = LaneDouble<numLanes>;
    v = k.runShelf (v);

    FieldStep<numLanes> step;
    step.h = v * V (k.inputGain) * V (k.gainDrift);

    const V biasSin = k.biasSin, biasCos = k.biasCos;
    const V stepSin = k.biasStepSin, stepCos = k.biasStepCos;
    step.bias = V (k.biasScale) * biasSin;
    k.biasSin = lanes::raw (biasSin * stepCos + biasCos * stepSin);
    k.biasCos = lanes::raw (biasCos * stepCos - biasSin * stepSin);
    step.H = step.h + step.bias;

    const V levelEnvelope = laneForms::follow (
        V (k.levelEnvelope), lanes::min (lanes::abs (step.h), V (levelCeiling)), V (k.levelAttack),
        V (k.levelRelease));
    k.levelEnvelope = lanes::raw (levelEnvelope);
    const V d = lanes::min (V (modulationLevelScale) * levelEnvelope, V (1.0)) * V (k.modDepth);

    step.dH = step.H - V (k.previousField);
    step.moving = lanes::atLeastLanes (lanes::abs (step.dH), V (minFieldChange));
    k.choose (step, d, channels...);
    return step;
}

/** The step after the hysteresis moved the magnetisation to `integrated` (in the moving lanes):
    the bias' hold on it, the treble loss, the level compression and the output smoothing; the
    stage's output. */
template <int numLanes, typename Kernel>
__attribute__ ((always_inline)) inline LaneDouble<numLanes>
finishFieldStep (Kernel& k, const FieldStep<numLanes>& step, LaneDouble<numLanes> integrated) noexcept
{
    using V = LaneDouble<numLanes>;
    using laneForms::follow;
    using laneForms::power;
    constexpr int allLanes = (1 << numLanes) - 1;

    // Lanes that do not move keep their magnetisation.
    if (step.moving == allLanes && !lanes::anyLane (k.dominanceActive))
    {
        k.magnetisation = lanes::raw (integrated);
    }
    else
    {
        V M = k.magnetisation;
        for (int lane = 0; lane < numLanes; ++lane)
        {
            if ((step.moving & (1 << lane)) == 0)
                continue;
            const double moved = lanes::laneOf (integrated, lane);
            M = lanes::withLane (
                M, lane,
                lanes::perLane (k.dominanceActive, lane)
                    ? holdBackByBias (moved, lanes::laneOf (M, lane), step.params[lane]->Ms,
                                      lanes::laneOf (step.h, lane), lanes::laneOf (step.bias, lane),
                                      lanes::perLane (k.dominanceThreshold, lane),
                                      lanes::perLane (k.dominanceWeight, lane))
                    : moved);
        }
        k.magnetisation = lanes::raw (M);
    }
    k.previousField = lanes::raw (step.H);

    const V zero = 0.0, one = 1.0;
    V sig = k.magnetisation;

    // Treble loss; where the divisor would be 1 the difference is added back undivided.
    const V toneEnvelope = follow (V (k.toneEnvelope), lanes::min (lanes::abs (step.h), V (toneLevelCeiling)),
                                   V (k.toneAttack), V (k.toneRelease));
    const V toneSmooth = k.toneSmooth;
    const V toneLowState = (one - toneSmooth) * sig + toneSmooth * V (k.toneLowState);
    k.toneEnvelope = lanes::raw (toneEnvelope);
    k.toneLowState = lanes::raw (toneLowState);
    const V pTone = lanes::clamp ((toneEnvelope - V (toneThreshold)) / V (toneRange), zero, one);
    const V toneDifference = sig - toneLowState;
    if (lanes::lessLanes (zero, pTone) != 0)
    {
        const V divisor = power (*k.pow130, pTone) * V (k.toneDepth) + one;
        sig = lanes::selectGreater (pTone, zero, toneLowState + toneDifference / divisor,
                                    toneLowState + toneDifference);
    }
    else
    {
        sig = toneLowState + toneDifference;
    }

    // Level compression.
    const V pLevel =
        lanes::clamp ((V (k.levelEnvelope) - V (levelCompThreshold)) / V (levelCompRange), zero, one);
    if (lanes::lessLanes (zero, pLevel) != 0)
    {
        const V divisor = power (*k.pow142, pLevel) * V (k.levelCompDepth) + one;
        sig = lanes::selectGreater (pLevel, zero, sig / divisor, sig);
    }

    const V outputSmooth = k.outputSmoothCoeff;
    const V outputState = (one - outputSmooth) * sig + outputSmooth * V (k.outputState);
    k.outputState = lanes::raw (outputState);
    return outputState;
}

} // namespace vantorel::machine::tapecore
