#pragma once

#include "machine/engine/tapecore/magnetisation/HysteresisStep.h"
#include "machine/engine/tapecore/PowerTables.h"
#include "machine/engine/tapecore/TapeCoreStageConstants.h"
#include "shared/dsp/Langevin.h"
#include "shared/dsp/SaturationTable.h"

#include <emmintrin.h>

// Two-lane (SSE2) forms of the tape core's scalar reads and small functions, for two channels
// side by side. Each lane performs exactly the scalar operations in the scalar order, so a
// lane's result is bit-identical to the scalar call; where C++'s comparisons and the min and
// max instructions differ for NaN, the operands are ordered to give the scalar answer.
namespace vantorel::machine::pairmath
{

inline __m128d splat (double v) noexcept
{
    return _mm_set1_pd (v);
}

inline double lane0 (__m128d v) noexcept
{
    return _mm_cvtsd_f64 (v);
}

inline double lane1 (__m128d v) noexcept
{
    return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v));
}

/** Two values in lanes 0 and 1. */
inline __m128d lanes (double a, double b) noexcept
{
    return _mm_set_pd (b, a);
}

/** One lane's value replaced. */
inline __m128d withLane (__m128d v, int lane, double value) noexcept
{
    return lane == 0 ? _mm_move_sd (v, _mm_set_sd (value)) : _mm_unpacklo_pd (v, _mm_set_sd (value));
}

inline double laneOf (__m128d v, int lane) noexcept
{
    return lane == 0 ? lane0 (v) : lane1 (v);
}

/** Each lane rounded to float, as the stages hand samples on. */
inline void toFloats (__m128d v, float& a, float& b) noexcept
{
    const __m128 rounded = _mm_cvtpd_ps (v);
    a = _mm_cvtss_f32 (rounded);
    b = _mm_cvtss_f32 (_mm_shuffle_ps (rounded, rounded, _MM_SHUFFLE (1, 1, 1, 1)));
}

inline __m128d abs (__m128d v) noexcept
{
    return _mm_andnot_pd (_mm_set1_pd (-0.0), v);
}

inline __m128d select (__m128d mask, __m128d ifTrue, __m128d ifFalse) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, ifTrue), _mm_andnot_pd (mask, ifFalse));
}

/** std::min (a, b), which is b < a ? b : a. */
inline __m128d min (__m128d a, __m128d b) noexcept
{
    return _mm_min_pd (b, a);
}

/** std::clamp (v, lo, hi), which is v < lo ? lo : (hi < v ? hi : v). */
inline __m128d clamp (__m128d v, __m128d lo, __m128d hi) noexcept
{
    return _mm_min_pd (hi, _mm_max_pd (lo, v));
}

/** The level follower: c = v > state ? attack : release, then (1 - c) v + c state. */
inline __m128d follow (__m128d state, __m128d v, __m128d attack, __m128d release) noexcept
{
    const __m128d c = select (_mm_cmpgt_pd (v, state), attack, release);
    return _mm_add_pd (_mm_mul_pd (_mm_sub_pd (splat (1.0), c), v), _mm_mul_pd (c, state));
}

/** dsp::langevin (table, x).value in both lanes, operation for operation. */
inline __m128d langevinValue (const dsp::LangevinTable& table, __m128d x) noexcept
{
    const __m128d sign = _mm_set1_pd (-0.0);
    const __m128d a = _mm_andnot_pd (sign, x);
    const __m128d series = _mm_cmplt_pd (a, splat (dsp::LangevinTable::seriesBelow));
    const __m128d inTable =
        _mm_andnot_pd (series, _mm_cmple_pd (a, splat (dsp::LangevinTable::asymptoteAbove)));

    // minpd answers its second operand for NaN, so every lane lands inside the table.
    const __m128d u = _mm_mul_pd (a, splat (dsp::LangevinTable::scale));
    const __m128i index =
        _mm_cvttpd_epi32 (_mm_min_pd (u, splat (static_cast<double> (dsp::LangevinTable::lastCell))));
    const __m128d t = _mm_sub_pd (u, _mm_cvtepi32_pd (index));
    const dsp::LangevinTable::Cell& c0 = table.cells[static_cast<std::size_t> (_mm_cvtsi128_si32 (index))];
    const dsp::LangevinTable::Cell& c1 =
        table.cells[static_cast<std::size_t> (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (index, 1)))];
    __m128d magnitude = _mm_set_pd (c1.c3, c0.c3);
    magnitude = _mm_add_pd (_mm_mul_pd (magnitude, t), _mm_set_pd (c1.c2, c0.c2));
    magnitude = _mm_add_pd (_mm_mul_pd (magnitude, t), _mm_set_pd (c1.c1, c0.c1));
    magnitude = _mm_add_pd (_mm_mul_pd (magnitude, t), _mm_set_pd (c1.c0, c0.c0));

    // The series near 0 and the asymptote beyond 40 are rare: computed only when a lane needs
    // them. The series x P(x^2) has the magnitude a P(x^2), rounding being symmetric.
    if (_mm_movemask_pd (inTable) != 3)
    {
        const __m128d x2 = _mm_mul_pd (x, x);
        const __m128d twoX4 = _mm_mul_pd (splat (2.0), _mm_mul_pd (x2, x2));
        const __m128d seriesMagnitude =
            _mm_mul_pd (a, _mm_add_pd (_mm_sub_pd (splat (1.0 / 3.0), _mm_div_pd (x2, splat (45.0))),
                                       _mm_div_pd (twoX4, splat (945.0))));
        const __m128d farMagnitude = _mm_sub_pd (splat (1.0), _mm_div_pd (splat (1.0), a));
        magnitude = select (series, seriesMagnitude, select (inTable, magnitude, farMagnitude));
    }
    return _mm_or_pd (_mm_andnot_pd (sign, magnitude), _mm_and_pd (sign, x)); // std::copysign
}

/** Two table entries per lane, entries[i] and entries[i + 1], as (lane 0, lane 1) pairs. */
struct Neighbours
{
    __m128d here, next;
};

inline Neighbours neighbours (const double* entries, __m128i index) noexcept
{
    const auto i0 = static_cast<std::size_t> (_mm_cvtsi128_si32 (index));
    const auto i1 = static_cast<std::size_t> (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (index, 1)));
    const __m128d a = _mm_loadu_pd (entries + i0);
    const __m128d b = _mm_loadu_pd (entries + i1);
    return {_mm_unpacklo_pd (a, b), _mm_unpackhi_pd (a, b)};
}

/** dsp::lookupAntiderivative (table, x) in both lanes; the rare lanes outside the grid take the
    scalar read. */
inline __m128d lookupAntiderivative (const dsp::SaturationTable& table, __m128d x) noexcept
{
    using Table = dsp::SaturationTable;
    const __m128d inside =
        _mm_andnot_pd (_mm_cmpge_pd (x, splat (Table::gridEnd)), _mm_cmpgt_pd (x, splat (Table::gridStart)));

    // Every lane reads inside the table (NaN and outside lanes at an edge, their value unused).
    const __m128d u = _mm_mul_pd (_mm_sub_pd (x, splat (Table::gridStart)), splat (Table::gridScale));
    const __m128i index =
        _mm_cvttpd_epi32 (_mm_min_pd (_mm_max_pd (u, _mm_setzero_pd()), splat (Table::numPoints - 2)));
    const __m128d t = _mm_sub_pd (u, _mm_cvtepi32_pd (index));
    const __m128d t2 = _mm_mul_pd (t, t);
    const __m128d t3 = _mm_mul_pd (t2, t);
    const Neighbours F = neighbours (table.integral.data(), index);
    const Neighbours f = neighbours (table.curve.data(), index);
    const __m128d step = splat (Table::gridStep);

    const __m128d w0 =
        _mm_add_pd (_mm_sub_pd (_mm_mul_pd (splat (2.0), t3), _mm_mul_pd (splat (3.0), t2)), splat (1.0));
    const __m128d w1 = _mm_add_pd (_mm_sub_pd (t3, _mm_mul_pd (splat (2.0), t2)), t);
    const __m128d w2 = _mm_sub_pd (_mm_mul_pd (splat (3.0), t2), _mm_mul_pd (splat (2.0), t3));
    const __m128d w3 = _mm_sub_pd (t3, t2);
    __m128d value = _mm_mul_pd (w0, F.here);
    value = _mm_add_pd (value, _mm_mul_pd (_mm_mul_pd (w1, step), f.here));
    value = _mm_add_pd (value, _mm_mul_pd (w2, F.next));
    value = _mm_add_pd (value, _mm_mul_pd (_mm_mul_pd (w3, step), f.next));

    const int insideLanes = _mm_movemask_pd (inside);
    if (insideLanes != 3)
    {
        const double v0 =
            (insideLanes & 1) != 0 ? lane0 (value) : dsp::lookupAntiderivative (table, lane0 (x));
        const double v1 =
            (insideLanes & 2) != 0 ? lane1 (value) : dsp::lookupAntiderivative (table, lane1 (x));
        value = _mm_set_pd (v1, v0);
    }
    return value;
}

/** hysteresis::needsTwoSubSteps (|dH|, stepSize) in both lanes, for the lanes whose bits are set
    in `lanes`, as lane bits; `limits` holds the step sizes times the quotient margin. Changes
    too close to a step size for the comparisons to decide go lane by lane. */
inline int twoSubStepLanes (__m128d absDH, __m128d stepSizes, __m128d limits, int lanes) noexcept
{
    const int two = _mm_movemask_pd (_mm_cmpgt_pd (absDH, limits)) & lanes;
    const int one = _mm_movemask_pd (_mm_cmple_pd (absDH, stepSizes)) & lanes;
    const int undecided = lanes & ~(two | one);
    if (undecided == 0)
        return two;

    int result = two;
    if ((undecided & 1) != 0 && hysteresis::needsTwoSubSteps (lane0 (absDH), lane0 (stepSizes)))
        result |= 1;
    if ((undecided & 2) != 0 && hysteresis::needsTwoSubSteps (lane1 (absDH), lane1 (stepSizes)))
        result |= 2;
    return result;
}

/** PowerTable::operator() in both lanes (the same table). */
inline __m128d power (const PowerTable& table, __m128d p) noexcept
{
    const __m128d positive = _mm_cmpgt_pd (p, _mm_setzero_pd());
    const __m128d atEnd = _mm_cmpge_pd (p, splat (table.rangeEnd));

    // Index limited so that every lane reads inside the table; in range it is the scalar index.
    const __m128d u = _mm_mul_pd (p, splat (table.scale));
    const __m128i index = _mm_cvttpd_epi32 (
        _mm_min_pd (_mm_max_pd (u, _mm_setzero_pd()), splat (static_cast<double> (PowerTable::lastPoint))));
    const Neighbours e = neighbours (table.entries.data(), index);
    const __m128d value = _mm_add_pd (
        e.here, _mm_mul_pd (_mm_sub_pd (u, _mm_cvtepi32_pd (index)), _mm_sub_pd (e.next, e.here)));

    const __m128d last = splat (table.entries[PowerTable::lastPoint]);
    return _mm_and_pd (positive, select (atEnd, last, value));
}

/** flushTiny in both lanes: |v| below the threshold becomes +0. */
inline __m128d flushTinyLanes (__m128d v) noexcept
{
    return _mm_andnot_pd (_mm_cmplt_pd (pairmath::abs (v), splat (tapecore::stateFlushThreshold)), v);
}

} // namespace vantorel::machine::pairmath
