#pragma once

#include "machine/engine/tapecore/StateLanes.h"
#include "machine/engine/tapecore/TapeCoreStageConstants.h"

#include <cmath>

namespace vantorel::machine::tapecore
{

/** The magnetisation stage's running state, of one channel or of two side by side (one per
    lane). The channel, its kernel and the pair kernel each hold one (as a base, so that the maths
    names each state directly); a new state is added here and in forEachMagnetisationState, and
    every copy, load, store, reset, sum and flush follows. */
template <int numLanes>
struct MagnetisationState
{
    using Value = typename StateLanes<numLanes>::Value;

    typename StateLanes<numLanes>::ShelfState coreShelfState{};
    Value magnetisation{};
    Value previousField{};
    Value levelEnvelope{};
    Value toneLowState{};
    Value toneEnvelope{};
    Value outputState{};
    Value biasSin{};
    Value biasCos = StateLanes<numLanes>::one(); ///< reset turns the phasor to the start phase
    Value magnetisationGuess{}; ///< picks the hysteresis' table cells ahead of time (see integrate)

    MagnetisationState& magnetisationState() noexcept { return *this; }
    const MagnetisationState& magnetisationState() const noexcept { return *this; }
};

/** Calls visit (role, the state in each holder...) for every state of the stage, in the order in
    which the guard sums them. The holders are MagnetisationStates of any value type. */
template <typename Visit, typename... Holders>
void forEachMagnetisationState (Visit&& visit, Holders&... h) noexcept
{
    visit (StateRole::decays, h.coreShelfState.x1...);
    visit (StateRole::decays, h.coreShelfState.x2...);
    visit (StateRole::decays, h.coreShelfState.y1...);
    visit (StateRole::decays, h.coreShelfState.y2...);
    visit (StateRole::holds, h.magnetisation...);
    visit (StateRole::holds, h.previousField...);
    visit (StateRole::decays, h.levelEnvelope...);
    visit (StateRole::decays, h.toneLowState...);
    visit (StateRole::decays, h.toneEnvelope...);
    visit (StateRole::decays, h.outputState...);
    visit (StateRole::phasor, h.biasSin...);
    visit (StateRole::phasor, h.biasCos...);
    visit (StateRole::cache, h.magnetisationGuess...);
}

// The guard's care of the stage's states at the end of each call, for whatever holds them (the
// channel itself, or a kernel's local copy): the same operations in the same order, so that
// either gives the same bits. Plain inline code, compiled alike inside the hysteresis kernels'
// target options.

/** Keeps the bias phasor on the unit circle. */
template <typename States>
void normaliseBiasPhasor (States& s) noexcept
{
    const double length = std::sqrt (s.biasSin * s.biasSin + s.biasCos * s.biasCos);
    if (length > minPhasorLength)
    {
        s.biasSin /= length;
        s.biasCos /= length;
    }
}

/** The guard's sum of the states, a non-finite value if any is: the saturator's part, then the
    magnetisation stage's added to it. */
template <typename States>
double stateSum (const States& s, double saturatorSum) noexcept
{
    double sum = saturatorSum;
    forEachMagnetisationState (
        [&sum] (StateRole role, double v)
        {
            if (role != StateRole::cache)
                sum += v;
        },
        s);
    return sum;
}

/** The guard's flush of the magnetisation stage's decaying states. */
template <typename States>
void flushMagnetisationStates (States& s) noexcept
{
    forEachMagnetisationState (
        [] (StateRole role, double& v)
        {
            if (role == StateRole::decays)
                flushTiny (v);
        },
        s);
}

/** The magnetisation stage's states back at rest, all but the bias phasor (and the cache). */
template <typename States>
void clearMagnetisationStates (States& s) noexcept
{
    forEachMagnetisationState (
        [] (StateRole role, double& v)
        {
            if (role == StateRole::decays || role == StateRole::holds)
                v = 0.0;
        },
        s);
}

} // namespace vantorel::machine::tapecore
