#pragma once

#include "machine/engine/tapecore/StateLanes.h"
#include "machine/engine/tapecore/TapeCoreCoefficients.h"

namespace vantorel::machine::tapecore
{

/** The record saturator's values that follow its envelopes, set for each call, of one channel or
    of two side by side (one per lane). */
template <int numLanes>
struct SaturatorDriveValues
{
    using Value = typename StateLanes<numLanes>::Value;

    Value A{}, B{}, G{}, H1{}, q{};
    Value fq{}, R{}; ///< the curve's value and inverse scaled slope at the operating point q

    SaturatorDriveValues& driveValues() noexcept { return *this; }
    const SaturatorDriveValues& driveValues() const noexcept { return *this; }
};

/** All the saturator's values for one call: the drive, and those fixed by its coefficients. The
    kernel and the pair kernel each hold one (as a base, so that the maths names each value
    directly); a new value is added here and in forEachSaturatorValue, and the pair's copies
    follow. */
template <int numLanes>
struct SaturatorValues : SaturatorDriveValues<numLanes>
{
    using Value = typename StateLanes<numLanes>::Value;

    Value lowCoeff{}, lowLoss{}; ///< lowLoss: 1 - lowGain
    Value splitCoeff{}, smoothCoeff{}, curveScale{}, kneeDepth{}, wetMix{}, outScale{};
};

/** Sets one channel's values that the coefficients fix (the drive's are set for each call). */
inline void takeSaturatorCoefficients (SaturatorValues<1>& v, const SaturatorCoeffs& c) noexcept
{
    v.lowCoeff = c.lowCoeff;
    v.lowLoss = 1.0 - c.lowGain;
    v.splitCoeff = c.splitCoeff;
    v.smoothCoeff = c.smoothCoeff;
    v.curveScale = c.curveScale;
    v.kneeDepth = c.kneeDepth;
    v.wetMix = c.wetMix;
    v.outScale = c.outScale;
}

/** Calls visit (the value in each holder...) for every drive value. */
template <typename Visit, typename... Holders>
void forEachSaturatorDriveValue (Visit&& visit, Holders&... h) noexcept
{
    visit (h.A...);
    visit (h.B...);
    visit (h.G...);
    visit (h.H1...);
    visit (h.q...);
    visit (h.fq...);
    visit (h.R...);
}

/** Calls visit (the value in each holder...) for every value, the drive's first. */
template <typename Visit, typename... Holders>
void forEachSaturatorValue (Visit&& visit, Holders&... h) noexcept
{
    forEachSaturatorDriveValue (visit, h...);
    visit (h.lowCoeff...);
    visit (h.lowLoss...);
    visit (h.splitCoeff...);
    visit (h.smoothCoeff...);
    visit (h.curveScale...);
    visit (h.kneeDepth...);
    visit (h.wetMix...);
    visit (h.outScale...);
}

} // namespace vantorel::machine::tapecore
