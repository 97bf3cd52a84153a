#pragma once

#include "machine/engine/tapecore/TapeCoreStageConstants.h"
#include "machine/engine/tapecore/magnetisation/MagnetisationState.h"

#include <cmath>

// The magnetisation stage's care of its states at the end of each call, for whatever holds them
// (the channel itself, or a kernel's local copy): the same operations in the same order, so that
// either gives the same bits. Plain inline code, compiled alike inside the hysteresis kernels'
// target options.
namespace vantorel::machine::tapecore
{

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
