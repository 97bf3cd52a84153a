#pragma once

#include "machine/engine/tapecore/TapeCoreChannel.h"
#include "machine/engine/tapecore/TapeCoreStageConstants.h"
#include "machine/engine/tapecore/magnetisation/MagnetisationState.h"

#include <algorithm>
#include <cmath>

// The magnetisation stage's work before and after the hysteresis of one oversampled step, and
// (MagnetisationState.h) at the end of a call. Plain inline code, included (with the saturator's)
// by MagnetisationStepsAvx2.cpp ahead of its target options, so that it compiles alike wherever
// it is inlined.
namespace vantorel::machine
{

inline TapeCoreChannel::FieldStep
TapeCoreChannel::MagnetisationKernel::beginStep (double v, TapeCoreChannel& channel) noexcept
{
    using namespace tapecore;
    if (shelf.active)
        v = dsp::runSection (shelf, coreShelfState, v);

    FieldStep step;
    step.h = v * inputGain * gainDrift;

    // The bias is read before this sample's rotation of the phasor.
    step.bias = biasScale * biasSin;
    const double oldSin = biasSin;
    biasSin = oldSin * biasStepCos + biasCos * biasStepSin;
    biasCos = biasCos * biasStepCos - oldSin * biasStepSin;
    step.H = step.h + step.bias;

    levelEnvelope =
        follow (levelEnvelope, std::min (std::abs (step.h), levelCeiling), levelAttack, levelRelease);

    const double d = std::min (modulationLevelScale * levelEnvelope, 1.0) * modDepth;
    step.params = &channel.hysteresisParamsFor (d);

    step.dH = step.H - previousField;
    step.moves = std::abs (step.dH) >= minFieldChange;
    step.twoSubSteps = step.moves && channel.twoSubSteps (std::abs (step.dH));
    return step;
}

inline double TapeCoreChannel::MagnetisationKernel::finishStep (const FieldStep& step,
                                                                double integrated) noexcept
{
    using namespace tapecore;
    if (step.moves)
    {
        double M = integrated;

        if (dominanceActive)
            M = holdBackByBias (M, magnetisation, step.params->Ms, step.h, step.bias, dominanceThreshold,
                                dominanceWeight);

        magnetisation = M;
    }
    previousField = step.H;

    double sig = magnetisation;

    // Treble loss. A divisor of exactly 1 is left out: x / 1 is x.
    toneEnvelope =
        follow (toneEnvelope, std::min (std::abs (step.h), toneLevelCeiling), toneAttack, toneRelease);
    toneLowState = (1.0 - toneSmooth) * sig + toneSmooth * toneLowState;
    const double pTone = std::clamp ((toneEnvelope - toneThreshold) / toneRange, 0.0, 1.0);
    if (pTone > 0.0)
        sig = toneLowState + (sig - toneLowState) / ((*pow130) (pTone)*toneDepth + 1.0);
    else
        sig = toneLowState + (sig - toneLowState);

    // Level compression.
    const double pLevel = std::clamp ((levelEnvelope - levelCompThreshold) / levelCompRange, 0.0, 1.0);
    if (pLevel > 0.0)
        sig = sig / ((*pow142) (pLevel)*levelCompDepth + 1.0);

    outputState = (1.0 - outputSmoothCoeff) * sig + outputSmoothCoeff * outputState;
    return outputState;
}

} // namespace vantorel::machine
