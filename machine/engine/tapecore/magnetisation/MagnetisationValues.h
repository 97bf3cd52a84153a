#pragma once

#include "machine/engine/tapecore/StateLanes.h"

namespace vantorel::machine::tapecore
{

/** The magnetisation stage's values for one call, of one channel or of two side by side (one
    per lane): the drift, the bias phasor's rotation and the coefficients. The kernel and the
    pair kernel each hold one (as a base, so that the maths names each value directly); a new
    value is added here and in forEachMagnetisationValue, and the pair's copy follows. The core
    shelf and the bias' hold, which a pair keeps lane by lane, stay with each. */
template <int numLanes>
struct MagnetisationValues
{
    using Value = typename StateLanes<numLanes>::Value;

    Value inputGain{}, gainDrift{}, biasScale{}, biasStepSin{}, biasStepCos{};
    Value levelAttack{}, levelRelease{}, modDepth{}, levelCompDepth{};
    Value toneAttack{}, toneRelease{}, toneSmooth{}, toneDepth{}, outputSmoothCoeff{};
};

/** Calls visit (the value in each holder...) for every value of MagnetisationValues. */
template <typename Visit, typename... Holders>
void forEachMagnetisationValue (Visit&& visit, Holders&... h) noexcept
{
    visit (h.inputGain...);
    visit (h.gainDrift...);
    visit (h.biasScale...);
    visit (h.biasStepSin...);
    visit (h.biasStepCos...);
    visit (h.levelAttack...);
    visit (h.levelRelease...);
    visit (h.modDepth...);
    visit (h.levelCompDepth...);
    visit (h.toneAttack...);
    visit (h.toneRelease...);
    visit (h.toneSmooth...);
    visit (h.toneDepth...);
    visit (h.outputSmoothCoeff...);
}

} // namespace vantorel::machine::tapecore
