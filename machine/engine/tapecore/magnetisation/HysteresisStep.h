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

/** v in lane 0 of a register whose other lane is never read: the register v is in already,
    with no instruction (the intrinsics that set a register from a double each add a move or a
    broadcast, one cycle on the model's serial chain). */
inline __m128d inLane0 (double v) noexcept
{
    __m128d r;
    asm ("" : "=x"(r) : "0"(v));
    return r;
}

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
    itself (the bias sweeps x through 0 every cycle). A slope whose guess misses (a wrong cell
    or sign, x beyond the table) takes the plain rule. The divisor guard applies to
    1 - alpha D as before, whichever way it was summed. */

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

inline SlopeSetup setUpSlope (
    const dsp::LangevinTable& table, const Params& p, bool rising, double guessM, double field) noexcept
{
    const double fieldCells = field * p.cellsPerField;
    const double u = guessM * p.cellsPerM + fieldCells;
    const double a = std::abs (u);
    const double capped = a < lastCellIndex ? a : lastCellIndex; // also NaN
    const int i = static_cast<int> (capped);

    SlopeSetup s;
    s.cell = &table.cells[static_cast<std::size_t> (i)];
    s.series = i < firstFastCell;
    s.irreversibleM = rising ? p.weightedInvK : -p.weightedInvK;
    const double irreversibleL = rising ? p.weightedMsInvK : -p.weightedMsInvK;
    if (__builtin_expect (s.series, false)) // the first cells: rare, kept out of the straight path
    {
        s.perM = p.argumentPerM;
        s.offset = field * p.invA;
        s.irreversibleL = irreversibleL;
        return s;
    }

    // Flipping by u's sign bit gives the same values as products with -1 (the pair form's way).
    const __m128d sign = _mm_and_pd (inLane0 (u), _mm_set1_pd (-0.0));
    const auto flip = [sign] (double v) { return _mm_cvtsd_f64 (_mm_xor_pd (inLane0 (v), sign)); };
    s.perM = flip (p.cellsPerM);
    s.offset = flip (fieldCells) - static_cast<double> (i);
    s.irreversibleL = flip (irreversibleL);
    return s;
}

/** h D / (1 - alpha D) by the plain rule, for any x. */
inline double ruleIncrement (
    const dsp::LangevinTable& table, const Params& p, double kInv, double M, double field, double h) noexcept
{
    const double x = (p.alpha * M + field) * p.invA;
    const dsp::LangevinValue lv = dsp::langevin (table, x);
    const double D = p.irreversibleWeight * std::max (0.0, (p.Ms * lv.value - M) * kInv) +
                     p.reversibleSlope * std::max (lv.slope, 0.0);
    const double denominator = 1.0 - p.alpha * D;
    return std::abs (denominator) > divisorGuard ? (h * D) / denominator : 0.0;
}

/** std::max (v, 0.0) and std::max (0.0, v) as one maxsd each (GCC keeps std::max's compare
    and select): maxsd answers its second operand unless the first is greater, which is exactly
    what each form answers, NaN and signed zeros included (the pair form uses the same mapping). */
inline double maxOfValueAndZero (double v) noexcept
{
    return _mm_cvtsd_f64 (_mm_max_sd (_mm_setzero_pd(), inLane0 (v)));
}

inline double maxOfZeroAndValue (double v) noexcept
{
    return _mm_cvtsd_f64 (_mm_max_sd (inLane0 (v), _mm_setzero_pd()));
}

inline double clampMagnetisation (double M, double Ms) noexcept
{
    // Mostly inside: the clamp is kept off the chain by a branch that rarely goes the other way.
    if (std::abs (M) <= Ms)
        return M;
    return std::clamp (M, -Ms, Ms);
}

//==============================================================================
/** a b + c and c - a b, rounded after each operation. */
struct PlainOps
{
    static double madd (double a, double b, double c) noexcept { return a * b + c; }
    static double nmadd (double a, double b, double c) noexcept { return c - a * b; }
    static double msub (double a, double b, double c) noexcept { return a * b - c; }
    static __m128d madd (__m128d a, __m128d b, __m128d c) noexcept
    {
        return _mm_add_pd (_mm_mul_pd (a, b), c);
    }
    static __m128d nmadd (__m128d a, __m128d b, __m128d c) noexcept
    {
        return _mm_sub_pd (c, _mm_mul_pd (a, b));
    }
    static __m128d msub (__m128d a, __m128d b, __m128d c) noexcept
    {
        return _mm_sub_pd (_mm_mul_pd (a, b), c);
    }
};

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
    __m128d Ms, invA, argumentPerM, cellsPerM, cellsPerField, weightedMsInvK, weightedInvK, weightSign,
        weightedAlpha, alphaReversible, reversibleSlope;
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
    s.offset =
        select (s.series, _mm_mul_pd (field, p.invA), _mm_sub_pd (_mm_xor_pd (fieldCells, sign), cell));
    s.irreversibleL = _mm_xor_pd (p.weightedMsInvK, _mm_xor_pd (_mm_andnot_pd (s.series, sign), fallingSign));
    s.irreversibleM = _mm_xor_pd (p.weightedInvK, fallingSign);
    return s;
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

} // namespace vantorel::machine::hysteresis
