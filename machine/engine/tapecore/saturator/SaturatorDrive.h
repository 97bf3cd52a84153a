#pragma once

#include "machine/engine/common/DoubleLanes.h"
#include "machine/engine/tapecore/LaneForms.h"
#include "machine/engine/tapecore/PowerTables.h"
#include "machine/engine/tapecore/TapeCoreCoefficients.h"
#include "machine/engine/tapecore/TapeCoreStageConstants.h"

// How the record saturator's envelopes set its drive for each call, written once for one
// channel (numLanes 1) or two side by side (numLanes 2).
namespace vantorel::machine::tapecore
{

/** The drive's values that follow the envelopes; the curve's value and slope at the operating
    point q come after. */
template <int numLanes>
struct EnvelopeDrive
{
    using V = LaneDouble<numLanes>;
    V A, B, G, H1, q;
};

/** The curve's operating point q for a compression amount m and the saturator's envelope;
    with both at 0 it is where silence holds the curve. */
template <typename V, typename Coeffs>
V operatingPoint (const Coeffs& c, V m, V satEnvelope) noexcept
{
    return lanes::max (V (0.45) * m + V (c.bias0) - satEnvelope * V (c.biasTrack), V (minOperatingPoint));
}

/** The compression amount m that the slower envelope sets. */
template <typename V, typename Coeffs>
V compressionAmount (const Coeffs& c, V compEnvelope) noexcept
{
    const V level = (compEnvelope - V (compressionThreshold)) / V (compressionRange);
    return lanes::min (V (c.compDepth) * lanes::clamp (level, V (0.0), V (1.0)), V (maxCompression));
}

/** The operating point that the envelopes as they stand set: the last call's. */
inline double heldOperatingPoint (const SaturatorCoeffs& c, double satEnvelope, double compEnvelope) noexcept
{
    return operatingPoint (c, compressionAmount (c, compEnvelope), satEnvelope);
}

/** Advances the envelopes by the split band's level `split` and works out the drive. `c` holds
    the coefficients (a SaturatorCoeffs, or the same names in lanes). */
template <int numLanes, typename Coeffs>
EnvelopeDrive<numLanes> followEnvelopes (const Coeffs& c,
                                         LaneDouble<numLanes>& satEnvelope,
                                         LaneDouble<numLanes>& compEnvelope,
                                         LaneDouble<numLanes> split,
                                         const PowerTable& pow115) noexcept
{
    using V = LaneDouble<numLanes>;
    using laneForms::follow;
    const V one = 1.0;
    const V e = lanes::min (lanes::abs (split), V (maxSaturatorLevel));
    satEnvelope = follow (satEnvelope, e, V (c.env1Attack), V (c.env1Release));
    compEnvelope = follow (compEnvelope, e, V (c.env2Attack), V (c.env2Release));

    const V m = compressionAmount (c, compEnvelope);

    EnvelopeDrive<numLanes> d;
    d.A = (one - V (0.45) * m) * V (c.depth0);
    d.B = (one - V (0.22) * m) * V (c.blend0);
    d.G = V (c.drive0) * ((V (1.1) * satEnvelope + V (0.25)) * d.A + one);
    d.H1 = one / (laneForms::power (pow115, satEnvelope + V (0.2)) * V (c.softenDepth) + one);
    d.q = operatingPoint (c, m, satEnvelope);
    return d;
}

/** R, the inverse of the curve's scaled slope at the operating point; a flat curve gives a
    large finite value. */
template <typename V>
V inverseCurveSlope (V curveScale, V slope) noexcept
{
    const V scaledSlope = curveScale * slope;
    return lanes::selectGreater (scaledSlope, V (minCurveSlope), V (1.0) / scaledSlope, V (flatCurveInverseSlope));
}

} // namespace vantorel::machine::tapecore
