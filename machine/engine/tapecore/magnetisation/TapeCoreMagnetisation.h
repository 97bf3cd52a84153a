#pragma once

#include "machine/engine/tapecore/TapeCoreChannel.h"
#include "machine/engine/tapecore/TapeCoreStageConstants.h"
#include "machine/engine/tapecore/magnetisation/MagnetisationState.h"
#include "machine/engine/tapecore/magnetisation/MagnetisationStep.h"

#include <algorithm>
#include <cmath>

// A lone channel's magnetisation kernel around the hysteresis of one oversampled step: the step
// bodies of MagnetisationStep.h with its own core shelf and choice of parameters, and
// (MagnetisationState.h) the care of its states at the end of a call. Plain inline code, included
// (with the saturator's) by MagnetisationStepsAvx2.cpp ahead of its target options, so that it
// compiles alike wherever it is inlined.
namespace vantorel::machine
{

inline TapeCoreChannel::FieldStep
TapeCoreChannel::MagnetisationKernel::beginStep (double v, TapeCoreChannel& channel) noexcept
{
    return tapecore::beginFieldStep<1> (*this, v, channel);
}

inline double TapeCoreChannel::MagnetisationKernel::runShelf (double v) noexcept
{
    return shelf.active ? dsp::runSection (shelf, coreShelfState, v) : v;
}

inline void
TapeCoreChannel::MagnetisationKernel::choose (FieldStep& step, double d, TapeCoreChannel& channel) noexcept
{
    step.params[0] = &channel.hysteresisParamsFor (d);
    step.twoSubSteps = step.moving != 0 && channel.twoSubSteps (std::abs (step.dH)) ? 1 : 0;
}

inline double TapeCoreChannel::MagnetisationKernel::finishStep (const FieldStep& step,
                                                                double integrated) noexcept
{
    return tapecore::finishFieldStep<1> (*this, step, integrated);
}

} // namespace vantorel::machine
