#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace vantorel::machine
{

/** Two doubles side by side, one per channel. Every operation is the packed form of the scalar
    one and rounds exactly as it does, so two channels run together give, bit for bit, what each
    gives alone; max, min and clamp keep the operand order of std::max, std::min and std::clamp
    (which decides the result for equal zeros and NaN). */
struct DoublePair
{
    __m128d v;

    DoublePair() noexcept = default;
    DoublePair (__m128d x) noexcept
        : v (x)
    {
    }
    DoublePair (double x) noexcept
        : v (_mm_set1_pd (x))
    {
    }

    static DoublePair ofLanes (double lane0, double lane1) noexcept { return _mm_set_pd (lane1, lane0); }

    double lane0() const noexcept { return _mm_cvtsd_f64 (v); }
    double lane1() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
};

inline DoublePair operator+ (DoublePair a, DoublePair b) noexcept
{
    return _mm_add_pd (a.v, b.v);
}
inline DoublePair operator- (DoublePair a, DoublePair b) noexcept
{
    return _mm_sub_pd (a.v, b.v);
}
inline DoublePair operator* (DoublePair a, DoublePair b) noexcept
{
    return _mm_mul_pd (a.v, b.v);
}
inline DoublePair operator/ (DoublePair a, DoublePair b) noexcept
{
    return _mm_div_pd (a.v, b.v);
}

/** Lane-wise operations with the same names for double and DoublePair, so one template serves
    a single channel and a pair. */
namespace lanes
{
inline double abs (double x) noexcept
{
    return std::abs (x);
}
inline double max (double a, double b) noexcept
{
    return std::max (a, b);
}
inline double min (double a, double b) noexcept
{
    return std::min (a, b);
}
inline double clamp (double x, double lo, double hi) noexcept
{
    return std::clamp (x, lo, hi);
}
/** a > b ? ifGreater : otherwise */
inline double selectGreater (double a, double b, double ifGreater, double otherwise) noexcept
{
    return a > b ? ifGreater : otherwise;
}
inline double roundToFloat (double x) noexcept
{
    return static_cast<double> (static_cast<float> (x));
}

inline DoublePair abs (DoublePair x) noexcept
{
    return _mm_andnot_pd (_mm_set1_pd (-0.0), x.v);
}
// std::max (a, b) is (a < b) ? b : a; maxpd (p, q) is (p > q) ? p : q.
inline DoublePair max (DoublePair a, DoublePair b) noexcept
{
    return _mm_max_pd (b.v, a.v);
}
// std::min (a, b) is (b < a) ? b : a; minpd (p, q) is (p < q) ? p : q.
inline DoublePair min (DoublePair a, DoublePair b) noexcept
{
    return _mm_min_pd (b.v, a.v);
}
// std::clamp (x, lo, hi) is (x < lo) ? lo : (hi < x) ? hi : x; with lo <= hi this equals
// t = (hi < x) ? hi : x, then (lo > t) ? lo : t.
inline DoublePair clamp (DoublePair x, DoublePair lo, DoublePair hi) noexcept
{
    return _mm_max_pd (lo.v, _mm_min_pd (hi.v, x.v));
}
inline DoublePair
selectGreater (DoublePair a, DoublePair b, DoublePair ifGreater, DoublePair otherwise) noexcept
{
    const __m128d greater = _mm_cmpgt_pd (a.v, b.v);
    return _mm_or_pd (_mm_and_pd (greater, ifGreater.v), _mm_andnot_pd (greater, otherwise.v));
}
inline DoublePair roundToFloat (DoublePair x) noexcept
{
    return _mm_cvtps_pd (_mm_cvtpd_ps (x.v));
}

/** Lane `lane` of a value; a double is its own lane 0. */
inline double laneOf (double x, int) noexcept
{
    return x;
}
inline double laneOf (DoublePair x, int lane) noexcept
{
    return lane == 0 ? x.lane0() : x.lane1();
}
/** The value with lane `lane` replaced. */
inline double withLane (double, int, double value) noexcept
{
    return value;
}
inline DoublePair withLane (DoublePair x, int lane, double value) noexcept
{
    return lane == 0 ? _mm_move_sd (x.v, _mm_set_sd (value)) : _mm_unpacklo_pd (x.v, _mm_set_sd (value));
}
/** The lanes where a < b, as lane bits. */
inline int lessLanes (double a, double b) noexcept
{
    return a < b ? 1 : 0;
}
inline int lessLanes (DoublePair a, DoublePair b) noexcept
{
    return _mm_movemask_pd (_mm_cmplt_pd (a.v, b.v));
}
/** A per-lane value held as one T for one lane, or as T[2] for two. */
template <typename T>
inline T& perLane (T& value, int) noexcept
{
    return value;
}
template <typename T>
inline T& perLane (T (&values)[2], int lane) noexcept
{
    return values[lane];
}
/** Whether a per-lane flag is set in any lane. */
inline bool anyLane (bool flag) noexcept
{
    return flag;
}
inline bool anyLane (const bool (&flags)[2]) noexcept
{
    return flags[0] || flags[1];
}
/** The lanes where a >= b, as lane bits. */
inline int atLeastLanes (double a, double b) noexcept
{
    return a >= b ? 1 : 0;
}
inline int atLeastLanes (DoublePair a, DoublePair b) noexcept
{
    return _mm_movemask_pd (_mm_cmpge_pd (a.v, b.v));
}
/** The value as a lane state holds it: a double, or the register of a pair. */
inline double raw (double x) noexcept
{
    return x;
}
inline __m128d raw (DoublePair x) noexcept
{
    return x.v;
}
} // namespace lanes

/** double for one channel, DoublePair for two. */
template <int numLanes>
using LaneDouble = std::conditional_t<numLanes == 1, double, DoublePair>;

} // namespace vantorel::machine
