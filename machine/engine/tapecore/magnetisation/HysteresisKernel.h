#pragma once

#include "machine/engine/tapecore/magnetisation/HysteresisStep.h"

#include <emmintrin.h>

// The hysteresis integration, written once over the multiply-adds of `Ops`: PlainOps (in
// HysteresisStep.h) rounds the product and the sum apart (SSE2, any x86-64); the fused variant
// (HysteresisKernelsAvx2.cpp) instantiates it inside AVX2/FMA code. Everything here is a
// template on Ops, so the two instantiations never share a definition. The scalar and the pair form use the
// same operation in each lane, so a pair gives bit-identical results to two single channels with either Ops.
namespace vantorel::machine::hysteresis
{

/** The position that setUpSlope's constants give M = base + shift: the shift's product comes
    last, so that an increment just divided out feeds one multiply-add instead of two steps. */
template <typename Ops>
inline double positionOf (const SlopeSetup& s, double base, double shift) noexcept
{
    return Ops::madd (shift, s.perM, Ops::madd (base, s.perM, s.offset));
}

/** h D / (1 - alpha D) at M from the guessed cell, with t = M perM + offset worked out by the
    caller (numIrr = h sign (w), numRev = h r); false when the guess misses, leaving `increment`
    alone. */
template <typename Ops>
inline bool guessedIncrement (const SlopeSetup& s,
                              const Params& p,
                              double t,
                              double M,
                              double numIrr,
                              double numRev,
                              double& increment) noexcept
{
    double magnitude, derivative;
    if (__builtin_expect (s.series, false))
    {
        // dsp::langevin's series with its divisions as products; L keeps its sign here.
        if (!(std::abs (t) < dsp::LangevinTable::seriesBelow))
            return false;
        const double x2 = t * t;
        const double x4 = x2 * x2;
        magnitude = t * Ops::madd (x4, seriesL4, Ops::nmadd (x2, seriesL2, third));
        derivative = Ops::madd (x4, seriesD4, Ops::nmadd (x2, seriesD2, third));
    }
    else
    {
        if (__builtin_expect (!(t >= 0.0 && t < 1.0), false))
            return false;
        const dsp::LangevinTable::Cell& c = *s.cell;
        const double t2 = t * t;
        magnitude = Ops::madd (Ops::madd (c.c3, t, c.c2), t2, Ops::madd (c.c1, t, c.c0));
        derivative = Ops::madd (c.e2, t2, Ops::madd (c.e1, t, c.e0));
    }
    const double reversible = maxOfValueAndZero (derivative);
    const double irreversible = maxOfZeroAndValue (Ops::msub (magnitude, s.irreversibleL, M * s.irreversibleM));
    const double numerator = Ops::madd (numIrr, irreversible, numRev * reversible);
    const double denominator =
        Ops::nmadd (p.weightedAlpha, irreversible, Ops::nmadd (p.alphaReversible, reversible, 1.0));
    increment = std::abs (denominator) > divisorGuard ? numerator / denominator : 0.0;
    return true;
}

/** Moves the magnetisation M from the previous field by dH (|dH| >= 1e-14), in two sub-steps
    when `twoSteps` (needsTwoSubSteps of |dH| and the step size); clamped to +-Ms.
    `magnetisationGuess` carries the last intermediate magnetisation from call to call: it only
    picks table cells ahead of time. Heun's step M + h/2 (k1 + k2) runs as M + h k1 / 2 + (h/2) k2,
    with both increments from guessedIncrement or ruleIncrement. Always inlined, so that the
    step loops keep the model's state in registers wherever else it is called. */
template <typename Ops>
__attribute__ ((always_inline)) inline double integrate (const dsp::LangevinTable& table,
                                                         const Params& p,
                                                         double M,
                                                         double previousField,
                                                         double dH,
                                                         bool twoSteps,
                                                         double& magnetisationGuess) noexcept
{
    const bool rising = dH > 0.0;
    const double kInv = rising ? p.invK : -p.invK;
    const int subSteps = twoSteps ? 2 : 1;
    const double delta = twoSteps ? dH * 0.5 : dH;
    const double halfDelta = delta * 0.5;
    const double numIrr1 = delta * p.weightSign, numRev1 = delta * p.reversibleSlope;
    const double numIrr2 = halfDelta * p.weightSign, numRev2 = halfDelta * p.reversibleSlope;

    double field = previousField;
    double guess = magnetisationGuess;
    for (int step = 0; step < subSteps; ++step)
    {
        const double nextField = field + delta;
        const SlopeSetup first = setUpSlope (table, p, rising, guess, field);

        double increment1;
        if (!guessedIncrement<Ops> (first, p, Ops::madd (M, first.perM, first.offset), M, numIrr1, numRev1,
                                    increment1))
            increment1 = ruleIncrement (table, p, kInv, M, field, delta);
        const SlopeSetup second = setUpSlope (table, p, rising, M, nextField);
        const double midM = M + increment1;
        const double halfway = Ops::madd (increment1, 0.5, M);

        double increment2;
        if (!guessedIncrement<Ops> (second, p, positionOf<Ops> (second, M, increment1), midM, numIrr2,
                                    numRev2, increment2))
            increment2 = ruleIncrement (table, p, kInv, midM, nextField, halfDelta);
        guess = midM;
        M = clampMagnetisation (halfway + increment2, p.Ms);
        field = nextField;
    }
    magnetisationGuess = guess;
    return M;
}

//==============================================================================
namespace detail
{
/** guessedIncrement in both lanes (t from the caller, as there); a lane whose guess misses
    takes ruleIncrement. */
template <typename Ops>
inline __m128d increments (const dsp::LangevinTable& table,
                           const PairParams& p,
                           const PairSetup& s,
                           __m128d kInv,
                           __m128d t,
                           __m128d M,
                           __m128d field,
                           __m128d h,
                           __m128d numIrr,
                           __m128d numRev) noexcept
{
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd (1.0);
    __m128d fits = _mm_and_pd (_mm_cmpge_pd (t, zero), _mm_cmplt_pd (t, one));

    const dsp::LangevinTable::Cell& c0 = *s.cell0;
    const dsp::LangevinTable::Cell& c1 = *s.cell1;
    const __m128d t2 = _mm_mul_pd (t, t);
    const __m128d high = Ops::madd (_mm_set_pd (c1.c3, c0.c3), t, _mm_set_pd (c1.c2, c0.c2));
    const __m128d low = Ops::madd (_mm_set_pd (c1.c1, c0.c1), t, _mm_set_pd (c1.c0, c0.c0));
    __m128d magnitude = Ops::madd (high, t2, low);
    const __m128d slopeLow = Ops::madd (_mm_set_pd (c1.e1, c0.e1), t, _mm_set_pd (c1.e0, c0.e0));
    __m128d derivative = Ops::madd (_mm_set_pd (c1.e2, c0.e2), t2, slopeLow);

    if (s.seriesLanes != 0)
    {
        const __m128d third = _mm_set1_pd (hysteresis::third);
        const __m128d x4 = _mm_mul_pd (t2, t2);
        const __m128d seriesMagnitude = _mm_mul_pd (
            t, Ops::madd (x4, _mm_set1_pd (seriesL4), Ops::nmadd (t2, _mm_set1_pd (seriesL2), third)));
        const __m128d seriesDerivative =
            Ops::madd (x4, _mm_set1_pd (seriesD4), Ops::nmadd (t2, _mm_set1_pd (seriesD2), third));
        const __m128d inSeries =
            _mm_cmplt_pd (_mm_andnot_pd (signMask(), t), _mm_set1_pd (dsp::LangevinTable::seriesBelow));
        magnitude = select (s.series, seriesMagnitude, magnitude);
        derivative = select (s.series, seriesDerivative, derivative);
        fits = select (s.series, inSeries, fits);
    }

    // std::max (v, 0) is maxpd (0, v); std::max (0, v) is maxpd (v, 0).
    const __m128d reversible = _mm_max_pd (zero, derivative);
    const __m128d irreversible =
        _mm_max_pd (Ops::msub (magnitude, s.irreversibleL, _mm_mul_pd (M, s.irreversibleM)), zero);
    const __m128d numerator = Ops::madd (numIrr, irreversible, _mm_mul_pd (numRev, reversible));
    const __m128d denominator =
        Ops::nmadd (p.weightedAlpha, irreversible, Ops::nmadd (p.alphaReversible, reversible, one));
    const __m128d usable = _mm_cmpgt_pd (_mm_andnot_pd (signMask(), denominator), _mm_set1_pd (divisorGuard));
    __m128d result = _mm_and_pd (usable, _mm_div_pd (numerator, denominator));

    const int fitting = _mm_movemask_pd (fits);
    if (fitting != 3)
    {
        alignas (16) double lanes[2], kInvs[2], Ms[2], fields[2], hs[2];
        _mm_store_pd (lanes, result);
        _mm_store_pd (kInvs, kInv);
        _mm_store_pd (Ms, M);
        _mm_store_pd (fields, field);
        _mm_store_pd (hs, h);
        for (int lane = 0; lane < 2; ++lane)
            if ((fitting & (1 << lane)) == 0)
                lanes[lane] =
                    ruleIncrement (table, *p.lane[lane], kInvs[lane], Ms[lane], fields[lane], hs[lane]);
        result = _mm_load_pd (lanes);
    }
    return result;
}
} // namespace detail

/** `integrate` for two channels at once, lane by lane with the same operations, from the
    magnetisation M and previous field of each lane by its dH (both must move: |dH| >= 1e-14 in
    each), with the parameters of packParams; `guess` carries each lane's magnetisation guess.
    Returns the new M. */
template <typename Ops>
inline __m128d integratePair (const dsp::LangevinTable& table,
                              const detail::PairParams& p,
                              __m128d M,
                              __m128d field,
                              __m128d dH,
                              bool twoA,
                              bool twoB,
                              __m128d& guess) noexcept
{
    using detail::select;
    const __m128d half = _mm_set1_pd (0.5);
    const __m128d falling = _mm_andnot_pd (_mm_cmpgt_pd (dH, _mm_setzero_pd()), detail::signMask());
    const __m128d kInv = _mm_xor_pd (_mm_set_pd (p.lane[1]->invK, p.lane[0]->invK), falling);
    const __m128d second = _mm_castsi128_pd (_mm_set_epi64x (twoB ? -1 : 0, twoA ? -1 : 0));
    const __m128d delta = select (second, _mm_mul_pd (dH, half), dH);
    const __m128d halfDelta = _mm_mul_pd (delta, half);
    const __m128d numIrr1 = _mm_mul_pd (delta, p.weightSign), numRev1 = _mm_mul_pd (delta, p.reversibleSlope);
    const __m128d numIrr2 = _mm_mul_pd (halfDelta, p.weightSign);
    const __m128d numRev2 = _mm_mul_pd (halfDelta, p.reversibleSlope);
    const __m128d negMs = _mm_xor_pd (p.Ms, detail::signMask());

    const int subSteps = (twoA || twoB) ? 2 : 1;
    for (int step = 0; step < subSteps; ++step)
    {
        const __m128d nextField = _mm_add_pd (field, delta);
        const detail::PairSetup first = detail::setUpSlopes (table, p, falling, guess, field);
        const detail::PairSetup secondSetup = detail::setUpSlopes (table, p, falling, M, nextField);

        const __m128d increment1 =
            detail::increments<Ops> (table, p, first, kInv, Ops::madd (M, first.perM, first.offset), M, field,
                                     delta, numIrr1, numRev1);
        const __m128d midM = _mm_add_pd (M, increment1);
        const __m128d halfway = Ops::madd (increment1, half, M);
        const __m128d secondPosition =
            Ops::madd (increment1, secondSetup.perM, Ops::madd (M, secondSetup.perM, secondSetup.offset));
        const __m128d increment2 = detail::increments<Ops> (table, p, secondSetup, kInv, secondPosition, midM,
                                                            nextField, halfDelta, numIrr2, numRev2);
        __m128d moved = _mm_add_pd (halfway, increment2);

        // clampMagnetisation: std::clamp (v, lo, hi) is maxpd (lo, v), then minpd (hi, v).
        const __m128d inside = _mm_cmple_pd (_mm_andnot_pd (detail::signMask(), moved), p.Ms);
        if (_mm_movemask_pd (inside) != 3)
            moved = select (inside, moved, _mm_min_pd (p.Ms, _mm_max_pd (negMs, moved)));

        if (step == 0)
        {
            M = moved;
            guess = midM;
            field = nextField;
        }
        else
        {
            // A lane that needed one sub-step keeps its result.
            M = select (second, moved, M);
            guess = select (second, midM, guess);
        }
    }
    return M;
}

} // namespace vantorel::machine::hysteresis
