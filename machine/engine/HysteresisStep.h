#pragma once

#include "shared/dsp/Langevin.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

// One oversampled step of the magnetisation model: Heun's method on the slope of the
// hysteresis equation, in one or two sub-steps. The scalar form serves one channel; the pair
// form runs two independent channels in the two lanes of an SSE2 register with exactly the
// scalar operations in each lane, so both give bit-identical results. The model is a long
// serial chain per channel (table lookups and a division per slope), so running two chains
// side by side nearly halves the cost of a stereo pair, and the arithmetic is arranged for a
// short chain (see below), which rounds a little differently from the textbook order.
namespace vantorel::machine::hysteresis
{

constexpr double divisorGuard = 1e-12;
constexpr double baseStepSize = 0.12;
// Far enough above 1 that rounding of a quotient can no longer decide a comparison.
constexpr double quotientMargin = 1.000000000001;
constexpr double lastCellIndex = dsp::LangevinTable::lastCell;

/** The model's effective parameters for one modulation depth d, with derived values. */
struct Params
{
    double d, Ms, a, alpha, k, cRev;
    double invA;               ///< 1 / a, or 0 for a vanishing a
    double invK;               ///< 1 / k, or 0 for a vanishing k; (-1) / k is exactly -(1 / k)
    double stepSize;           ///< the largest field change one sub-step may take (< 0: not yet known)
    double reversibleSlope;    ///< cRev x Ms x invA
    double irreversibleWeight; ///< 1 - cRev

    // Folded by foldParams for the integration.
    double argumentPerM;    ///< alpha x invA: the Langevin argument per unit of M
    double cellsPerM;       ///< alpha x invA x the table's scale: table cells per unit of M
    double cellsPerField;   ///< invA x the table's scale
    double weightedMsInvK;  ///< |1 - cRev| x Ms x invK
    double weightedInvK;    ///< |1 - cRev| x invK
    double weightSign;      ///< the sign of 1 - cRev, as +-1
    double weightedAlpha;   ///< alpha x weightSign
    double alphaReversible; ///< alpha x reversibleSlope
};

/** Whether a field change needs two sub-steps: ceil(|dH| / stepSize) > 1, decided without the
    division except within a whisker of the step size. */
inline bool needsTwoSubSteps (double absDH, double stepSize) noexcept
{
    if (absDH <= stepSize)
        return false;
    if (absDH > stepSize * quotientMargin)
        return true;
    return std::ceil (absDH / stepSize) > 1.0;
}

/** Params' constants folded for the integration below. */
inline void foldParams (Params& p) noexcept
{
    const bool negativeWeight = p.irreversibleWeight < 0.0;
    const double weight = std::abs (p.irreversibleWeight);
    p.argumentPerM = p.alpha * p.invA;
    p.cellsPerM = p.alpha * p.invA * dsp::LangevinTable::scale;
    p.cellsPerField = p.invA * dsp::LangevinTable::scale;
    p.weightedMsInvK = weight * p.Ms * p.invK;
    p.weightedInvK = weight * p.invK;
    p.weightSign = negativeWeight ? -1.0 : 1.0;
    p.weightedAlpha = negativeWeight ? -p.alpha : p.alpha;
    p.alphaReversible = p.alpha * p.reversibleSlope;
}

//==============================================================================
/*  The slope D / (1 - alpha D) is only ever used scaled by a step h, so each slope gives the
    increment h D / (1 - alpha D) with numerator and denominator built side by side:

        D = w max (0, (Ms L - M) kInv) + r max (L', 0)      (L and L' at x = (alpha M + field) / a)

    The table position of x is M cellsPerM + field cellsPerField; with the sign s of x known from
    a guess, the cell's fraction is one multiply-add on M: t = M (s cellsPerM) + (s field
    cellsPerField - cell). Signs and weights go into constants worked out before the chain:
    (Ms |L| - s M) s kInv = |L| (s Ms kInv) - M kInv, and w max (0, v) = sign (w) max (0, |w| v).
    The cubic runs in Estrin's form. This leaves one multiply-add, the cubic, a multiply-add, a
    max and the division on the path from one magnetisation to the next. Where the guess lies
    in the first cells, the slope reads the series instead, on x = M argumentPerM + field invA
    itself (the bias sweeps x through 0 every cycle). Any slope whose guess misses (a wrong
    cell or sign, the asymptote) takes the plain rule. */

constexpr int firstFastCell = 6; ///< cells below reach into the series' range (|x| < 0.05)
constexpr double third = 1.0 / 3.0;
constexpr double seriesL2 = 1.0 / 45.0, seriesL4 = 2.0 / 945.0;
constexpr double seriesD2 = 1.0 / 15.0, seriesD4 = 2.0 / 189.0;

/** A slope's constants, chosen ahead of time from a guess of its magnetisation. */
struct SlopeSetup
{
    const dsp::LangevinTable::Cell* cell;
    bool series;   ///< reads the series at x = t
    double perM;   ///< s cellsPerM (series: argumentPerM)
    double offset; ///< s field cellsPerField - cell (series: field invA)
    double irreversibleL, irreversibleM;
};

inline SlopeSetup setUpSlope (const dsp::LangevinTable& table,
                              const Params& p,
                              bool rising,
                              double guessM,
                              double field) noexcept
{
    const double fieldCells = field * p.cellsPerField;
    const double u = guessM * p.cellsPerM + fieldCells;
    const bool negative = std::signbit (u);
    const double a = std::abs (u);
    const double capped = a < lastCellIndex ? a : lastCellIndex; // also NaN
    const int i = static_cast<int> (capped);

    SlopeSetup s;
    s.cell = &table.cells[static_cast<std::size_t> (i)];
    s.series = i < firstFastCell;
    s.perM = s.series ? p.argumentPerM : (negative ? -p.cellsPerM : p.cellsPerM);
    s.offset = s.series ? field * p.invA : (negative ? -fieldCells : fieldCells) - static_cast<double> (i);
    s.irreversibleL = (negative && !s.series) != rising ? p.weightedMsInvK : -p.weightedMsInvK;
    s.irreversibleM = rising ? p.weightedInvK : -p.weightedInvK;
    return s;
}

/** h D / (1 - alpha D) from the guessed cell (numIrr = h sign (w), numRev = h r); false when
    the guess misses, leaving `increment` alone. */
inline bool guessedIncrement (const SlopeSetup& s,
                              const Params& p,
                              double M,
                              double numIrr,
                              double numRev,
                              double& increment) noexcept
{
    const double t = M * s.perM + s.offset;
    double magnitude, derivative;
    if (s.series)
    {
        // dsp::langevin's series with its divisions as products; L keeps its sign here.
        if (!(std::abs (t) < dsp::LangevinTable::seriesBelow))
            return false;
        const double x2 = t * t;
        const double x4 = x2 * x2;
        magnitude = t * ((third - x2 * seriesL2) + x4 * seriesL4);
        derivative = (third - x2 * seriesD2) + x4 * seriesD4;
    }
    else
    {
        if (!(t >= 0.0 && t < 1.0))
            return false;
        const dsp::LangevinTable::Cell& c = *s.cell;
        const double t2 = t * t;
        magnitude = (c.c3 * t + c.c2) * t2 + (c.c1 * t + c.c0);
        derivative = c.e2 * t2 + (c.e1 * t + c.e0);
    }
    const double reversible = std::max (derivative, 0.0);
    const double irreversible = std::max (0.0, magnitude * s.irreversibleL - M * s.irreversibleM);
    const double numerator = numIrr * irreversible + numRev * reversible;
    const double denominator = (1.0 - p.alphaReversible * reversible) - p.weightedAlpha * irreversible;
    increment = std::abs (denominator) > divisorGuard ? numerator / denominator : 0.0;
    return true;
}

/** h D / (1 - alpha D) by the plain rule, for any x. */
inline double
ruleIncrement (const dsp::LangevinTable& table, const Params& p, double kInv, double M, double field, double h) noexcept
{
    const double x = (p.alpha * M + field) * p.invA;
    const dsp::LangevinValue lv = dsp::langevin (table, x);
    const double D = p.irreversibleWeight * std::max (0.0, (p.Ms * lv.value - M) * kInv) +
                     p.reversibleSlope * std::max (lv.slope, 0.0);
    const double denominator = 1.0 - p.alpha * D;
    return std::abs (denominator) > divisorGuard ? (h * D) / denominator : 0.0;
}

inline double clampMagnetisation (double M, double Ms) noexcept
{
    // Mostly inside: the clamp is kept off the chain by a branch that rarely goes the other way.
    if (std::abs (M) <= Ms)
        return M;
    return std::clamp (M, -Ms, Ms);
}

/** Moves the magnetisation M from the previous field by dH (|dH| >= 1e-14), in two sub-steps
    when `twoSteps` (needsTwoSubSteps of |dH| and the step size); clamped to +-Ms.
    `magnetisationGuess` carries the last intermediate magnetisation from call to call: it only
    picks table cells ahead of time. Heun's step M + h/2 (k1 + k2) runs as M + h k1 / 2 + (h/2) k2,
    with both increments from guessedIncrement or ruleIncrement. */
inline double integrate (const dsp::LangevinTable& table,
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
        const SlopeSetup second = setUpSlope (table, p, rising, M, nextField);

        double increment1;
        if (!guessedIncrement (first, p, M, numIrr1, numRev1, increment1))
            increment1 = ruleIncrement (table, p, kInv, M, field, delta);
        const double midM = M + increment1;
        const double halfway = M + increment1 * 0.5;

        double increment2;
        if (!guessedIncrement (second, p, midM, numIrr2, numRev2, increment2))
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
inline __m128d signMask() noexcept
{
    return _mm_set1_pd (-0.0);
}

inline __m128d select (__m128d mask, __m128d ifTrue, __m128d ifFalse) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, ifTrue), _mm_andnot_pd (mask, ifFalse));
}

/** Both lanes' parameters side by side, and each lane's own for the plain rule. */
struct PairParams
{
    __m128d Ms, invA, argumentPerM, cellsPerM, cellsPerField, weightedMsInvK, weightedInvK, weightSign, weightedAlpha,
        alphaReversible, reversibleSlope;
    const Params* lane[2];
};

/** setUpSlope in both lanes, operation for operation. */
struct PairSetup
{
    const dsp::LangevinTable::Cell* cell0;
    const dsp::LangevinTable::Cell* cell1;
    __m128d series; ///< lanes reading the series
    int seriesLanes;
    __m128d perM, offset, irreversibleL, irreversibleM;
};

inline PairSetup setUpSlopes (const dsp::LangevinTable& table,
                              const PairParams& p,
                              __m128d fallingSign,
                              __m128d guessM,
                              __m128d field) noexcept
{
    const __m128d fieldCells = _mm_mul_pd (field, p.cellsPerField);
    const __m128d u = _mm_add_pd (_mm_mul_pd (guessM, p.cellsPerM), fieldCells);
    const __m128d sign = _mm_and_pd (signMask(), u);
    // minpd answers its second operand for NaN, so every lane lands inside the table.
    const __m128d a = _mm_andnot_pd (signMask(), u);
    const __m128i index = _mm_cvttpd_epi32 (_mm_min_pd (a, _mm_set1_pd (lastCellIndex)));
    const auto i0 = static_cast<std::size_t> (_mm_cvtsi128_si32 (index));
    const auto i1 = static_cast<std::size_t> (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (index, 1)));
    const __m128d cell = _mm_cvtepi32_pd (index);

    PairSetup s;
    s.cell0 = &table.cells[i0];
    s.cell1 = &table.cells[i1];
    s.series = _mm_cmplt_pd (cell, _mm_set1_pd (static_cast<double> (firstFastCell)));
    s.seriesLanes = _mm_movemask_pd (s.series);
    s.perM = select (s.series, p.argumentPerM, _mm_xor_pd (p.cellsPerM, sign));
    s.offset = select (s.series, _mm_mul_pd (field, p.invA), _mm_sub_pd (_mm_xor_pd (fieldCells, sign), cell));
    s.irreversibleL = _mm_xor_pd (p.weightedMsInvK, _mm_xor_pd (_mm_andnot_pd (s.series, sign), fallingSign));
    s.irreversibleM = _mm_xor_pd (p.weightedInvK, fallingSign);
    return s;
}

/** guessedIncrement in both lanes; a lane whose guess misses takes ruleIncrement. */
inline __m128d increments (const dsp::LangevinTable& table,
                           const PairParams& p,
                           const PairSetup& s,
                           __m128d kInv,
                           __m128d M,
                           __m128d field,
                           __m128d h,
                           __m128d numIrr,
                           __m128d numRev) noexcept
{
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d t = _mm_add_pd (_mm_mul_pd (M, s.perM), s.offset);
    __m128d fits = _mm_and_pd (_mm_cmpge_pd (t, zero), _mm_cmplt_pd (t, one));

    const dsp::LangevinTable::Cell& c0 = *s.cell0;
    const dsp::LangevinTable::Cell& c1 = *s.cell1;
    const __m128d t2 = _mm_mul_pd (t, t);
    const __m128d high = _mm_add_pd (_mm_mul_pd (_mm_set_pd (c1.c3, c0.c3), t), _mm_set_pd (c1.c2, c0.c2));
    const __m128d low = _mm_add_pd (_mm_mul_pd (_mm_set_pd (c1.c1, c0.c1), t), _mm_set_pd (c1.c0, c0.c0));
    __m128d magnitude = _mm_add_pd (_mm_mul_pd (high, t2), low);
    const __m128d slopeLow =
        _mm_add_pd (_mm_mul_pd (_mm_set_pd (c1.e1, c0.e1), t), _mm_set_pd (c1.e0, c0.e0));
    __m128d derivative = _mm_add_pd (_mm_mul_pd (_mm_set_pd (c1.e2, c0.e2), t2), slopeLow);

    if (s.seriesLanes != 0)
    {
        const __m128d third = _mm_set1_pd (hysteresis::third);
        const __m128d x4 = _mm_mul_pd (t2, t2);
        const __m128d seriesMagnitude =
            _mm_mul_pd (t, _mm_add_pd (_mm_sub_pd (third, _mm_mul_pd (t2, _mm_set1_pd (seriesL2))),
                                       _mm_mul_pd (x4, _mm_set1_pd (seriesL4))));
        const __m128d seriesDerivative = _mm_add_pd (_mm_sub_pd (third, _mm_mul_pd (t2, _mm_set1_pd (seriesD2))),
                                                     _mm_mul_pd (x4, _mm_set1_pd (seriesD4)));
        const __m128d inSeries =
            _mm_cmplt_pd (_mm_andnot_pd (signMask(), t), _mm_set1_pd (dsp::LangevinTable::seriesBelow));
        magnitude = select (s.series, seriesMagnitude, magnitude);
        derivative = select (s.series, seriesDerivative, derivative);
        fits = select (s.series, inSeries, fits);
    }

    // std::max (v, 0) is maxpd (0, v); std::max (0, v) is maxpd (v, 0).
    const __m128d reversible = _mm_max_pd (zero, derivative);
    const __m128d irreversible =
        _mm_max_pd (_mm_sub_pd (_mm_mul_pd (magnitude, s.irreversibleL), _mm_mul_pd (M, s.irreversibleM)), zero);
    const __m128d numerator = _mm_add_pd (_mm_mul_pd (numIrr, irreversible), _mm_mul_pd (numRev, reversible));
    const __m128d denominator = _mm_sub_pd (_mm_sub_pd (one, _mm_mul_pd (p.alphaReversible, reversible)),
                                            _mm_mul_pd (p.weightedAlpha, irreversible));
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
                lanes[lane] = ruleIncrement (table, *p.lane[lane], kInvs[lane], Ms[lane], fields[lane], hs[lane]);
        result = _mm_load_pd (lanes);
    }
    return result;
}
} // namespace detail

/** Both lanes' parameters packed for integratePair. The lanes' own records must outlive it. */
inline detail::PairParams packParams (const Params& pa, const Params& pb) noexcept
{
    detail::PairParams p;
    p.Ms = _mm_set_pd (pb.Ms, pa.Ms);
    p.invA = _mm_set_pd (pb.invA, pa.invA);
    p.argumentPerM = _mm_set_pd (pb.argumentPerM, pa.argumentPerM);
    p.cellsPerM = _mm_set_pd (pb.cellsPerM, pa.cellsPerM);
    p.cellsPerField = _mm_set_pd (pb.cellsPerField, pa.cellsPerField);
    p.weightedMsInvK = _mm_set_pd (pb.weightedMsInvK, pa.weightedMsInvK);
    p.weightedInvK = _mm_set_pd (pb.weightedInvK, pa.weightedInvK);
    p.weightSign = _mm_set_pd (pb.weightSign, pa.weightSign);
    p.weightedAlpha = _mm_set_pd (pb.weightedAlpha, pa.weightedAlpha);
    p.alphaReversible = _mm_set_pd (pb.alphaReversible, pa.alphaReversible);
    p.reversibleSlope = _mm_set_pd (pb.reversibleSlope, pa.reversibleSlope);
    p.lane[0] = &pa;
    p.lane[1] = &pb;
    return p;
}

/** `integrate` for two channels at once, lane by lane with the same operations, from the
    magnetisation M and previous field of each lane by its dH (both must move: |dH| >= 1e-14 in
    each), with the parameters of packParams; `guess` carries each lane's magnetisation guess.
    Returns the new M. */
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
        const detail::PairSetup first =
            detail::setUpSlopes (table, p, falling, guess, field);
        const detail::PairSetup secondSetup =
            detail::setUpSlopes (table, p, falling, M, nextField);

        const __m128d increment1 = detail::increments (table, p, first, kInv, M, field, delta, numIrr1, numRev1);
        const __m128d midM = _mm_add_pd (M, increment1);
        const __m128d halfway = _mm_add_pd (M, _mm_mul_pd (increment1, half));
        const __m128d increment2 =
            detail::increments (table, p, secondSetup, kInv, midM, nextField, halfDelta, numIrr2, numRev2);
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
