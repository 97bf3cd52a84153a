#pragma once

#include "machine/engine/tapecore/TapeCoreStageConstants.h"

// The record saturator's arithmetic, written once for any lane type V that has + - * / and is
// made from a double: double (one sample of one channel), the two-lane DoublePair (one sample of
// two channels) and the four-lane vector of the AVX2 run kernels (four samples of one channel).
// Each expression keeps its operation order, so every lane type gives the same bits in each lane.
// Templates only: SaturatorRunKernelsAvx2.cpp includes this inside its target options and
// instantiates it for its own lane type alone.
namespace vantorel::machine::saturatorMaths
{

/** The one-pole filter's next state: (1 - c) x + c state. */
template <typename V>
inline V onePole (V state, V coeff, V x) noexcept
{
    return (V (1.0) - coeff) * x + coeff * state;
}

/** The input less its low band: x - lowLoss lowState. */
template <typename V>
inline V lowCut (V x, V lowLoss, V lowState) noexcept
{
    return x - lowLoss * lowState;
}

/** The low band below the split through the Langevin function at unit small-signal gain; `lang`
    is L (G split). */
template <typename V>
inline V lowBand (V x1, V split, V lang, V A, V G) noexcept
{
    return x1 + A * (V (3.0) * lang / G - split);
}

/** The smoothed band's output: the smoothing state plus part H1 of what it left out. */
template <typename V>
inline V softened (V smoothState, V y, V H1) noexcept
{
    return smoothState + (y - smoothState) * H1;
}

/** The curve's input at the operating point q. */
template <typename V>
inline V curveInput (V z, V curveScale, V q) noexcept
{
    return curveScale * z + q;
}

/** First-order antiderivative anti-aliasing: the integral's difference quotient over a step. */
template <typename V>
inline V differenceQuotient (V integral, V integralBefore, V difference) noexcept
{
    return (integral - integralBefore) / difference;
}

/** The curve's output about the operating point, scaled to unit small-signal slope. */
template <typename V>
inline V shaped (V c, V fq, V R) noexcept
{
    return (c - fq) * R;
}

/** The knee's softplus argument for the band's output z. */
template <typename V>
inline V kneeArgument (V z) noexcept
{
    using namespace tapecore;
    return V (kneeSharpness) * (z - V (kneeCentre));
}

/** s less the knee, from the softplus of kneeArgument: it acts on positive excursions only
    (z > kneeStart), which the caller decides. */
template <typename V>
inline V bentByKnee (V s, V softplusValue, V kneeDepth) noexcept
{
    const V k = softplusValue / V (tapecore::kneeSharpness);
    return s - kneeDepth * (k * k);
}

/** The saturator's output: its input plus the wet share of the blended band less the low cut. */
template <typename V>
inline V mixed (V x, V x1, V z, V s, V B, V outScale, V wetMix) noexcept
{
    return x + wetMix * (outScale * ((V (1.0) - B) * z + B * s) - x1);
}

} // namespace vantorel::machine::saturatorMaths
