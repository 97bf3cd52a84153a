#pragma once

#include "machine/engine/tapecore/StateLanes.h"
#include "machine/engine/tapecore/TapeCoreStageConstants.h"

namespace vantorel::machine::tapecore
{

/** The record saturator's running state, of one channel or of two side by side (one per lane).
    The channel, its kernel and the pair kernel each hold one (as a base, so that the maths names
    each state directly); a new state is added here and in forEachSaturatorState, and the
    kernel's make and store, the pair's load and store, reset, clear and flush follow. The
    envelopes that set the drive stay with the channel. */
template <int numLanes>
struct SaturatorState
{
    using Value = typename StateLanes<numLanes>::Value;

    Value lowState{};
    Value splitState{};
    Value smoothState{};
    Value previousCurveInput{};
    Value previousAntiderivative{}; ///< the integral at previousCurveInput, when valid
    typename StateLanes<numLanes>::Flag previousAntiderivativeValid{};

    SaturatorState& saturatorState() noexcept { return *this; }
    const SaturatorState& saturatorState() const noexcept { return *this; }
};

/** Calls visit (role, the state in each holder...) for every value state of the saturator, the
    decaying ones first (the guard's sum puts the envelopes after them); the validity flag of the
    cached integral goes with it by hand. */
template <typename Visit, typename... Holders>
void forEachSaturatorState (Visit&& visit, Holders&... h) noexcept
{
    visit (StateRole::decays, h.lowState...);
    visit (StateRole::decays, h.splitState...);
    visit (StateRole::decays, h.smoothState...);
    visit (StateRole::holds, h.previousCurveInput...);
    visit (StateRole::cache, h.previousAntiderivative...);
}

/** The saturator's states back at rest: the filters at zero and the curve input at the operating
    point that silence holds it at, so that silence in stays silence out; the cached integral is
    dropped. */
template <typename States>
void clearSaturatorStates (States& s, double restingCurveInput) noexcept
{
    forEachSaturatorState (
        [restingCurveInput] (StateRole role, double& v)
        {
            if (role == StateRole::decays)
                v = 0.0;
            else if (role == StateRole::holds)
                v = restingCurveInput;
        },
        s);
    s.previousAntiderivativeValid = false;
}

/** Carries the curve's previous input from the operating point `from` to `to`, so that a moved
    operating point is no step in the curve's input: an input resting on the old point (silence)
    lands exactly on the new one, and the anti-aliasing's mean between two inputs never spans the
    move. The cached integral belongs to the old input and is dropped. */
template <typename States>
void carryToOperatingPoint (States& s, double from, double to) noexcept
{
    s.previousCurveInput = (s.previousCurveInput - from) + to;
    s.previousAntiderivativeValid = false;
}

/** The saturator's part of the guard's sum of the states, from their values at a call's end. */
inline double saturatorStateSum (double lowState,
                                 double splitState,
                                 double smoothState,
                                 double satEnvelope,
                                 double compEnvelope,
                                 double previousCurveInput) noexcept
{
    return lowState + splitState + smoothState + satEnvelope + compEnvelope + previousCurveInput;
}

/** The guard's flush of the saturator's decaying states. */
template <typename States>
void flushSaturatorStates (States& s) noexcept
{
    forEachSaturatorState (
        [] (StateRole role, double& v)
        {
            if (role == StateRole::decays)
                flushTiny (v);
        },
        s);
}

} // namespace vantorel::machine::tapecore
