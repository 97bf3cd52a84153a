#include "machine/engine/tapecore/saturator/SaturatorCurvePoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// The saturator's curve point replaces exp and log per call: it must agree with the library's
// reading of the curve to rounding, lane by lane, and leave what is out of its range to the
// library.
namespace vantorel::machine
{
namespace
{
struct Point
{
    double value, slope;
};

/** The curve and its slope through the library, as the saturator read them before. */
Point libraryPoint (double q)
{
    const double eq = std::exp (q);
    const double g = std::log (1.0 + eq);
    const double s = std::sqrt (g);
    const double sigma = eq / (1.0 + eq);
    const double N = g * s / 3.0 + 1.0;
    return {g * s / N, 1.5 * s * sigma / (N * N)};
}

Point lane (double q, double other, int index)
{
    __m128d value, slope;
    saturatorCurvePoints (index == 0 ? _mm_set_pd (other, q) : _mm_set_pd (q, other), value, slope);
    if (index == 1)
    {
        value = _mm_unpackhi_pd (value, value);
        slope = _mm_unpackhi_pd (slope, slope);
    }
    return {_mm_cvtsd_f64 (value), _mm_cvtsd_f64 (slope)};
}

bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

TEST (SaturatorCurvePoint, MatchesTheLibraryToRounding)
{
    // The operating points in use (0.2 to about 2) densely, then far on both sides.
    struct Range
    {
        double lo, hi;
        int points;
    };
    for (const Range range : {Range{0.2, 2.5, 100000}, Range{-40.0, 40.0, 20000}, Range{-700.0, 700.0, 2000}})
        for (int i = 0; i <= range.points; ++i)
        {
            const double q = range.lo + (range.hi - range.lo) * i / range.points;
            const Point expected = libraryPoint (q);
            const Point actual = lane (q, q, 0);
            EXPECT_NEAR (actual.value, expected.value, 1e-14 * expected.value) << q;
            EXPECT_NEAR (actual.slope, expected.slope, 1e-14 * expected.slope) << q;
        }
}

TEST (SaturatorCurvePoint, EachLaneGivesItsOwnBitsWhateverTheOtherHolds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double q : {0.2, 0.73, 1.61, -5.0, 30.0, 699.0, 750.0, -900.0, nan})
    {
        const Point alone = lane (q, q, 0);
        for (const double other : {0.2, 1.0, -720.0, 800.0, nan})
            for (int index : {0, 1})
            {
                const Point paired = lane (q, other, index);
                EXPECT_TRUE (sameBits (paired.value, alone.value)) << q << " beside " << other;
                EXPECT_TRUE (sameBits (paired.slope, alone.slope)) << q << " beside " << other;
            }
    }
}

TEST (SaturatorCurvePoint, OutsideItsRangeTheLibraryAnswers)
{
    for (const double q : {750.0, -900.0, std::numeric_limits<double>::quiet_NaN()})
    {
        const Point expected = libraryPoint (q);
        const Point actual = lane (q, 1.0, 0);
        EXPECT_TRUE (sameBits (actual.value, expected.value) ||
                     (std::isnan (actual.value) && std::isnan (expected.value)))
            << q;
        EXPECT_TRUE (sameBits (actual.slope, expected.slope) ||
                     (std::isnan (actual.slope) && std::isnan (expected.slope)))
            << q;
    }
}

double softplusLane (double t, double other, int index)
{
    const __m128d result = saturatorSoftplus (index == 0 ? _mm_set_pd (other, t) : _mm_set_pd (t, other));
    return _mm_cvtsd_f64 (index == 0 ? result : _mm_unpackhi_pd (result, result));
}

double librarySoftplus (double t)
{
    return t > 700.0 ? t + std::log1p (std::exp (-t)) : std::log (1.0 + std::exp (t));
}

TEST (SaturatorCurvePoint, KneeSoftplusMatchesTheLibraryToRoundingLaneByLane)
{
    // The knee's arguments run from about -12 (its start) upward; then far on both sides.
    for (int i = 0; i <= 40000; ++i)
    {
        const double t = -40.0 + 80.0 * i / 40000;
        const double expected = librarySoftplus (t);
        // 1 + e^t rounds away the low bits of a small e^t in either form: they agree in
        // absolute terms there.
        EXPECT_NEAR (softplusLane (t, t, 0), expected, 1e-14 * std::max (expected, 1.0)) << t;
    }

    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double t : {-12.0, 0.0, 3.5, 699.0, 750.0, -900.0, 1e300, nan})
    {
        const double alone = softplusLane (t, t, 0);
        if (std::abs (t) > 700.0 || std::isnan (t))
        {
            EXPECT_TRUE (sameBits (alone, librarySoftplus (t)) || (std::isnan (alone) && std::isnan (t)))
                << t;
        }
        for (const double other : {0.0, -720.0, 800.0, nan})
            for (int index : {0, 1})
                EXPECT_TRUE (sameBits (softplusLane (t, other, index), alone)) << t << " beside " << other;
        EXPECT_TRUE (sameBits (saturatorSoftplus (t), alone) || std::isnan (t)) << t;
    }
}
} // namespace
} // namespace vantorel::machine
