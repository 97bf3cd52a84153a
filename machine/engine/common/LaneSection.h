#pragma once

#include "machine/engine/common/Biquad.h"
#include "machine/engine/common/DoubleLanes.h"

namespace vantorel::machine
{

/** One biquad section of one or two channels (V = double or DoublePair), its coefficients and
    state held in registers for a run over a block. */
template <typename V>
struct LaneSection
{
    V b0, b1, b2, a1, a2;
    V x1, x2, y1, y2;

    // The same expression, in the same order, as dsp::runSection.
    V run (V x) noexcept
    {
        const V y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

/** One section shared by two channels, each with its own state. */
template <typename Coeffs>
LaneSection<DoublePair>
sharedSectionPair (const Coeffs& c, const BiquadState& first, const BiquadState& second) noexcept
{
    return {c.b0,
            c.b1,
            c.b2,
            c.a1,
            c.a2,
            DoublePair::ofLanes (first.x1, second.x1),
            DoublePair::ofLanes (first.x2, second.x2),
            DoublePair::ofLanes (first.y1, second.y1),
            DoublePair::ofLanes (first.y2, second.y2)};
}

/** Hands a pair's state back to the two channels. */
inline void
storeSectionPair (const LaneSection<DoublePair>& s, BiquadState& first, BiquadState& second) noexcept
{
    first = {s.x1.lane0(), s.x2.lane0(), s.y1.lane0(), s.y2.lane0()};
    second = {s.x1.lane1(), s.x2.lane1(), s.y1.lane1(), s.y2.lane1()};
}

} // namespace vantorel::machine
