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
// side by side nearly halves the cost of a stereo pair.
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

//==============================================================================
/** A cell of the Langevin table chosen ahead of time, from a guess of the magnetisation. */
struct CellGuess
{
    const dsp::LangevinTable::Cell* cell;
    double index; ///< the cell's number
};

/** The cell that the slope at (M, field) would read; any M gives a cell inside the table. The
    field dominates the argument and M moves little between neighbouring slopes, so a recent M
    mostly finds the right cell, and the cell's load then runs ahead of the serial chain. */
inline CellGuess guessCell (const dsp::LangevinTable& table, const Params& p, double M, double field) noexcept
{
    const double x = (p.alpha * M + field) * p.invA;
    const double u = std::abs (x) * dsp::LangevinTable::scale;
    const double capped = u < lastCellIndex ? u : lastCellIndex; // also NaN
    const int i = static_cast<int> (capped);
    return {&table.cells[static_cast<std::size_t> (i)], static_cast<double> (i)};
}

/** The slope of the model at (M, field). Reads the table like dsp::langevin, from the guessed
    cell whenever it is the right one, which gives bit-identical results. */
inline double slope (const dsp::LangevinTable& table,
                     const Params& p,
                     double kInv,
                     double M,
                     double field,
                     CellGuess guess) noexcept
{
    const double x = (p.alpha * M + field) * p.invA;
    const double a = std::abs (x);

    double D;
    if (a >= dsp::LangevinTable::seriesBelow && a <= dsp::LangevinTable::asymptoteAbove)
    {
        // The guess is the right cell exactly when the fraction lies in [0, 1): for any
        // fraction below 2 in magnitude the subtraction is exact.
        const double u = a * dsp::LangevinTable::scale;
        double t = u - guess.index;
        const dsp::LangevinTable::Cell* c = guess.cell;
        if (!(t >= 0.0 && t < 1.0))
        {
            int i = static_cast<int> (u);
            if (i > dsp::LangevinTable::lastCell)
                i = dsp::LangevinTable::lastCell;
            t = u - i;
            c = &table.cells[static_cast<std::size_t> (i)];
        }
        const double magnitude = ((c->c3 * t + c->c2) * t + c->c1) * t + c->c0;
        const double derivative = (c->e2 * t + c->e1) * t + c->e0;

        // (Ms L - M) kInv with L = magnitude signed like x: rounding is symmetric, so the sign
        // goes onto M and kInv instead, off the path from the table. Zeros of either sign
        // leave the max as +0.
        const bool negative = std::signbit (x);
        const double signedM = negative ? -M : M;
        const double signedKInv = negative ? -kInv : kInv;
        D = p.irreversibleWeight * std::max (0.0, (p.Ms * magnitude - signedM) * signedKInv) +
            p.reversibleSlope * std::max (derivative, 0.0);
    }
    else
    {
        const dsp::LangevinValue lv = dsp::langevin (table, x);
        D = p.irreversibleWeight * std::max (0.0, (p.Ms * lv.value - M) * kInv) +
            p.reversibleSlope * std::max (lv.slope, 0.0);
    }

    const double denominator = 1.0 - p.alpha * D;
    return std::abs (denominator) > divisorGuard ? D / denominator : 0.0;
}

/** Moves the magnetisation M from the previous field by dH (|dH| >= 1e-14), in two sub-steps
    when `twoSteps` (needsTwoSubSteps of |dH| and the step size); clamped to +-Ms.
    `magnetisationGuess` carries the last intermediate magnetisation from call to call: it only
    picks table cells ahead of time and never changes the result. */
inline double integrate (const dsp::LangevinTable& table,
                         const Params& p,
                         double M,
                         double previousField,
                         double dH,
                         bool twoSteps,
                         double& magnetisationGuess) noexcept
{
    const double kInv = dH > 0.0 ? p.invK : -p.invK;
    const int subSteps = twoSteps ? 2 : 1;
    const double delta = twoSteps ? dH / 2.0 : dH;

    double field = previousField;
    double guess = magnetisationGuess;
    for (int step = 0; step < subSteps; ++step)
    {
        const double nextField = field + delta;
        const CellGuess firstCell = guessCell (table, p, guess, field);
        const CellGuess secondCell = guessCell (table, p, M, nextField);

        const double k1 = slope (table, p, kInv, M, field, firstCell);
        const double midM = M + delta * k1;
        const double k2 = slope (table, p, kInv, midM, nextField, secondCell);
        guess = midM;
        M = std::clamp (M + (k1 + k2) * delta / 2.0, -p.Ms, p.Ms);
        field = nextField;
    }
    magnetisationGuess = guess;
    return M;
}

//==============================================================================
namespace detail
{
/** |L| and L' of the Langevin function in both lanes. */
struct PairValue
{
    __m128d magnitude;
    __m128d slope;
};

inline __m128d signMask() noexcept
{
    return _mm_set1_pd (-0.0);
}

inline __m128d select (__m128d mask, __m128d ifTrue, __m128d ifFalse) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, ifTrue), _mm_andnot_pd (mask, ifFalse));
}

/** Both lanes' parameters side by side. */
struct PairParams
{
    __m128d Ms, alpha, invA, kInv, reversibleSlope, irreversibleWeight;
};

/** The table cells of both lanes, chosen ahead of time (see guessCell). */
struct PairCells
{
    const dsp::LangevinTable::Cell* lane0;
    const dsp::LangevinTable::Cell* lane1;
    __m128d index;
};

inline PairCells cellsAt (const dsp::LangevinTable& table, __m128d u) noexcept
{
    // minpd answers its second operand for NaN, so every lane lands inside the table.
    const __m128i index = _mm_cvttpd_epi32 (_mm_min_pd (u, _mm_set1_pd (lastCellIndex)));
    const auto i0 = static_cast<std::size_t> (_mm_cvtsi128_si32 (index));
    const auto i1 = static_cast<std::size_t> (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (index, 1)));
    return {&table.cells[i0], &table.cells[i1], _mm_cvtepi32_pd (index)};
}

inline __m128d argument (const PairParams& p, __m128d M, __m128d field) noexcept
{
    return _mm_mul_pd (_mm_add_pd (_mm_mul_pd (p.alpha, M), field), p.invA);
}

inline PairCells
guessCells (const dsp::LangevinTable& table, const PairParams& p, __m128d M, __m128d field) noexcept
{
    const __m128d a = _mm_andnot_pd (signMask(), argument (p, M, field));
    return cellsAt (table, _mm_mul_pd (a, _mm_set1_pd (dsp::LangevinTable::scale)));
}

/** dsp::langevin in both lanes, operation for operation, but L without its sign (which is that
    of x). Reads the guessed cells where they are the right ones; without a guess, the cells of x. */
inline PairValue langevin (const dsp::LangevinTable& table, __m128d x, const PairCells* guess) noexcept
{
    const __m128d a = _mm_andnot_pd (signMask(), x);
    const __m128d series = _mm_cmplt_pd (a, _mm_set1_pd (dsp::LangevinTable::seriesBelow));
    const __m128d inTable =
        _mm_andnot_pd (series, _mm_cmple_pd (a, _mm_set1_pd (dsp::LangevinTable::asymptoteAbove)));

    // The guess is the right cell exactly when the fraction lies in [0, 1) (see slope).
    const __m128d u = _mm_mul_pd (a, _mm_set1_pd (dsp::LangevinTable::scale));
    PairCells cells = guess != nullptr ? *guess : cellsAt (table, u);
    __m128d t = _mm_sub_pd (u, cells.index);
    if (guess != nullptr)
    {
        const __m128d fits =
            _mm_and_pd (_mm_cmpge_pd (t, _mm_setzero_pd()), _mm_cmplt_pd (t, _mm_set1_pd (1.0)));
        if (_mm_movemask_pd (_mm_andnot_pd (fits, inTable)) != 0)
        {
            cells = cellsAt (table, u);
            t = _mm_sub_pd (u, cells.index);
        }
    }

    // The cell's cubic and its derivative in Horner form, as in the scalar read.
    const dsp::LangevinTable::Cell& cell0 = *cells.lane0;
    const dsp::LangevinTable::Cell& cell1 = *cells.lane1;
    __m128d l = _mm_set_pd (cell1.c3, cell0.c3);
    l = _mm_add_pd (_mm_mul_pd (l, t), _mm_set_pd (cell1.c2, cell0.c2));
    l = _mm_add_pd (_mm_mul_pd (l, t), _mm_set_pd (cell1.c1, cell0.c1));
    l = _mm_add_pd (_mm_mul_pd (l, t), _mm_set_pd (cell1.c0, cell0.c0));
    __m128d s = _mm_set_pd (cell1.e2, cell0.e2);
    s = _mm_add_pd (_mm_mul_pd (s, t), _mm_set_pd (cell1.e1, cell0.e1));
    s = _mm_add_pd (_mm_mul_pd (s, t), _mm_set_pd (cell1.e0, cell0.e0));

    PairValue out{l, s};

    // The series near 0 and the asymptote beyond 40 are rare: computed only when a lane needs
    // them. The series x P(x^2) has the magnitude a P(x^2), rounding being symmetric.
    if (_mm_movemask_pd (inTable) != 3)
    {
        const __m128d one = _mm_set1_pd (1.0);
        const __m128d two = _mm_set1_pd (2.0);
        const __m128d x2 = _mm_mul_pd (x, x);
        const __m128d x4 = _mm_mul_pd (x2, x2);
        const __m128d twoX4 = _mm_mul_pd (two, x4);
        const __m128d third = _mm_set1_pd (1.0 / 3.0);
        const __m128d seriesMagnitude =
            _mm_mul_pd (a, _mm_add_pd (_mm_sub_pd (third, _mm_div_pd (x2, _mm_set1_pd (45.0))),
                                       _mm_div_pd (twoX4, _mm_set1_pd (945.0))));
        const __m128d seriesSlope = _mm_add_pd (_mm_sub_pd (third, _mm_div_pd (x2, _mm_set1_pd (15.0))),
                                                _mm_div_pd (twoX4, _mm_set1_pd (189.0)));

        const __m128d farMagnitude = _mm_sub_pd (one, _mm_div_pd (one, a));
        const __m128d farSlope = _mm_div_pd (one, x2);

        out.magnitude = select (series, seriesMagnitude, select (inTable, out.magnitude, farMagnitude));
        out.slope = select (series, seriesSlope, select (inTable, out.slope, farSlope));
    }
    return out;
}

inline __m128d slope (const dsp::LangevinTable& table,
                      const PairParams& p,
                      __m128d M,
                      __m128d field,
                      const PairCells& guess) noexcept
{
    const __m128d zero = _mm_setzero_pd();
    const __m128d x = argument (p, M, field);
    const PairValue lv = langevin (table, x, &guess);

    // (Ms L - M) kInv with the sign of x moved from L onto M and kInv, as in the scalar slope.
    const __m128d sign = _mm_and_pd (signMask(), x);
    const __m128d signedM = _mm_xor_pd (M, sign);
    const __m128d signedKInv = _mm_xor_pd (p.kInv, sign);

    // std::max (0, v) is v > 0 ? v : 0, i.e. maxpd (v, 0); std::max (v, 0) is maxpd (0, v).
    const __m128d irreversible =
        _mm_max_pd (_mm_mul_pd (_mm_sub_pd (_mm_mul_pd (p.Ms, lv.magnitude), signedM), signedKInv), zero);
    const __m128d D = _mm_add_pd (_mm_mul_pd (p.irreversibleWeight, irreversible),
                                  _mm_mul_pd (p.reversibleSlope, _mm_max_pd (zero, lv.slope)));
    const __m128d denominator = _mm_sub_pd (_mm_set1_pd (1.0), _mm_mul_pd (p.alpha, D));
    const __m128d usable = _mm_cmpgt_pd (_mm_andnot_pd (signMask(), denominator), _mm_set1_pd (divisorGuard));
    return _mm_and_pd (usable, _mm_div_pd (D, denominator));
}
} // namespace detail

/** Both lanes' parameters packed for integratePair (kInv there is 1 / k, before the sign of dH). */
inline detail::PairParams packParams (const Params& pa, const Params& pb) noexcept
{
    detail::PairParams p;
    p.Ms = _mm_set_pd (pb.Ms, pa.Ms);
    p.alpha = _mm_set_pd (pb.alpha, pa.alpha);
    p.invA = _mm_set_pd (pb.invA, pa.invA);
    p.kInv = _mm_set_pd (pb.invK, pa.invK);
    p.reversibleSlope = _mm_set_pd (pb.reversibleSlope, pa.reversibleSlope);
    p.irreversibleWeight = _mm_set_pd (pb.irreversibleWeight, pa.irreversibleWeight);
    return p;
}

/** `integrate` for two channels at once, lane by lane, from the magnetisation M and previous
    field of each lane by its dH (both must move: |dH| >= 1e-14 in each), with the parameters of
    packParams; `guess` carries each lane's magnetisation guess. Returns the new M. */
inline __m128d integratePair (const dsp::LangevinTable& table,
                              const detail::PairParams& packed,
                              __m128d M,
                              __m128d field,
                              __m128d dH,
                              bool twoA,
                              bool twoB,
                              __m128d& guess) noexcept
{
    // kInv = dH > 0 ? 1 / k : -(1 / k); delta = dH / 2 for two sub-steps, else dH.
    detail::PairParams p = packed;
    p.kInv =
        _mm_xor_pd (packed.kInv, _mm_andnot_pd (_mm_cmpgt_pd (dH, _mm_setzero_pd()), detail::signMask()));
    const __m128d half = _mm_set1_pd (0.5); // x / 2 and x * 0.5 round alike
    const __m128d second = _mm_castsi128_pd (_mm_set_epi64x (twoB ? -1 : 0, twoA ? -1 : 0));
    const __m128d delta = detail::select (second, _mm_mul_pd (dH, half), dH);
    const __m128d negMs = _mm_xor_pd (p.Ms, detail::signMask());

    const int subSteps = (twoA || twoB) ? 2 : 1;
    for (int step = 0; step < subSteps; ++step)
    {
        const __m128d nextField = _mm_add_pd (field, delta);
        const detail::PairCells firstCells = detail::guessCells (table, p, guess, field);
        const detail::PairCells secondCells = detail::guessCells (table, p, M, nextField);

        const __m128d k1 = detail::slope (table, p, M, field, firstCells);
        const __m128d midM = _mm_add_pd (M, _mm_mul_pd (delta, k1));
        const __m128d k2 = detail::slope (table, p, midM, nextField, secondCells);
        // std::clamp (v, lo, hi) is v < lo ? lo : (hi < v ? hi : v): maxpd (lo, v), then minpd (hi, v).
        const __m128d moved = _mm_add_pd (M, _mm_mul_pd (_mm_mul_pd (_mm_add_pd (k1, k2), delta), half));
        const __m128d clamped = _mm_min_pd (p.Ms, _mm_max_pd (negMs, moved));

        if (step == 0)
        {
            M = clamped;
            guess = midM;
            field = nextField;
        }
        else
        {
            // A lane that needed one sub-step keeps its result.
            M = detail::select (second, clamped, M);
            guess = detail::select (second, midM, guess);
        }
    }
    return M;
}

} // namespace vantorel::machine::hysteresis
