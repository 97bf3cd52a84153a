#include "machine/engine/common/BoundedTrig.h"
#include "machine/engine/common/InlineExpLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The inline maths that replace library calls in the per-sample loops: each must agree with
// the library to rounding over the range it is used in, and pass the edge cases through as
// the library does.
namespace vantorel::machine
{
namespace
{

double relativeError (double actual, double expected)
{
    return expected == 0.0 ? std::abs (actual) : std::abs (actual - expected) / std::abs (expected);
}

// n points spread geometrically over [lo, hi] (both > 0), with a little irregularity.
template <typename Check>
void sweep (double lo, double hi, Check&& check)
{
    constexpr int n = 20000;
    const double ratio = std::log (hi / lo);

    for (int i = 0; i <= n; ++i)
        check (lo * std::exp (ratio * (i + 0.37 * std::sin (i * 1.7) * (i > 0 && i < n)) / n));
}

TEST (InlineMaths, TrigPolynomialsMatchTheLibraryOverTheirRanges)
{
    const double pi = 3.141592653589793;

    for (int i = 0; i <= 100000; ++i)
    {
        const double quarter = 0.5 * pi * i / 100000.0;
        const double twelfth = pi / 12.0 * i / 100000.0;
        ASSERT_NEAR (boundedTrig::sinToQuarterTurn (quarter), std::sin (quarter), 5e-16) << quarter;
        ASSERT_NEAR (boundedTrig::sinToTwelfthTurn (twelfth), std::sin (twelfth), 2e-16) << twelfth;
        ASSERT_NEAR (boundedTrig::cosToTwelfthTurn (twelfth), std::cos (twelfth), 2e-16) << twelfth;
    }
}

TEST (InlineMaths, PowMatchesTheLibrary)
{
    struct Case
    {
        double lo, hi, exponent, tolerance;
    };

    // Envelopes and clamped followers with the voicing's exponents, then far ranges where
    // |p ln x| is large and the relative error grows with it.
    const Case cases[] = {{1e-12, 1.0, 1.18, 1e-14},  {1e-9, 4.0, 1.28, 1e-14},  {1e-6, 30.0, 1.43, 1e-14},
                          {1e-300, 1e-200, 1.1, 2e-13}, {1e200, 1e300, 1.01, 2e-13}, {0.5, 2.0, -3.5, 1e-15}};

    for (const auto& c : cases)
        sweep (c.lo, c.hi, [&c] (double x)
               { ASSERT_LE (relativeError (inlineExpLog::pow (x, c.exponent), std::pow (x, c.exponent)), c.tolerance) << x; });
}

TEST (InlineMaths, PowHandsTheEdgesToTheLibrary)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double edges[] = {0.0, 1e-310, 5e-324, inf, 1e305, 1.0};

    for (const double x : edges)
        for (const double p : {1.25, 2.0, -1.0, 900.0})
            EXPECT_EQ (inlineExpLog::pow (x, p), std::pow (x, p)) << x << " " << p;

    EXPECT_TRUE (std::isnan (inlineExpLog::pow (std::nan (""), 1.2)));
}

TEST (InlineMaths, TanhMatchesTheLibraryOnBothSidesOfEachBranch)
{
    for (const double sign : {1.0, -1.0})
        sweep (1e-300, 30.0, [sign] (double x)
               { ASSERT_LE (relativeError (inlineExpLog::tanh (sign * x), std::tanh (sign * x)), 2e-15) << sign * x; });

    for (const double x : {0.55, std::nextafter (0.55, 0.0), 20.0, std::nextafter (20.0, 21.0), 1e300})
        EXPECT_LE (relativeError (inlineExpLog::tanh (x), std::tanh (x)), 2e-15) << x;

    EXPECT_EQ (std::signbit (inlineExpLog::tanh (-0.0)), true);
    EXPECT_EQ (inlineExpLog::tanh (std::numeric_limits<double>::infinity()), 1.0);
    EXPECT_EQ (inlineExpLog::tanh (-std::numeric_limits<double>::infinity()), -1.0);
    EXPECT_TRUE (std::isnan (inlineExpLog::tanh (std::nan (""))));
}

TEST (InlineMaths, PairedLanesGiveTheSingleResults)
{
    const double xs[] = {1e-9, 0.3, 0.549, 0.551, 3.7, 19.9, 25.0};

    for (const double a : xs)
        for (const double b : xs)
        {
            const auto t = inlineExpLog::tanh (DoublePair::ofLanes (a, -b));
            EXPECT_EQ (t.lane0(), inlineExpLog::tanh (a));
            EXPECT_EQ (t.lane1(), inlineExpLog::tanh (-b));
            const auto p = inlineExpLog::pow (DoublePair::ofLanes (a, b), DoublePair::ofLanes (1.3, 1.18));
            EXPECT_EQ (p.lane0(), inlineExpLog::pow (a, 1.3));
            EXPECT_EQ (p.lane1(), inlineExpLog::pow (b, 1.18));
        }
}

} // namespace
} // namespace vantorel::machine
