/*
 * Tests three dsp tables. The first is a saturation curve and its tabulated antiderivative on an
 * 8193-point grid from -15 to 25. The second is a Langevin function read by cubic Hermite
 * interpolation, with separate branches below 0.05 and above 40. The third is lattice value noise
 * and its cached read. Each part checks grid ends, continuity where branches or the grid meet,
 * agreement with a reference formula, and NaN or infinite inputs. Concurrent first calls to
 * saturationTable() must yield a single table.
 */
#include "shared/dsp/Langevin.h"
#include "shared/dsp/SaturationTable.h"
#include "shared/dsp/ValueNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace vantorel::dsp
{
namespace
{
//==============================================================================
TEST (SaturationTable, GridAndEndValues)
{
    const SaturationTable& t = saturationTable();

    // 8193 points are 8192 intervals, so index 8192 is the grid point at 25.
    EXPECT_EQ (t.integral.size(), 8193u);
    EXPECT_EQ (t.curve.size(), 8193u);
    // The integral is taken from the left grid end, so it starts at zero.
    EXPECT_EQ (t.integral[0], 0.0);
    // The stored left value must match both this exact bit pattern and saturationCurve(-15)
    // recomputed.
    EXPECT_EQ (t.curve[0], 1.6918975350462083e-10);
    EXPECT_DOUBLE_EQ (t.curve[0], saturationCurve (-15.0));
    // Above the grid the antiderivative continues with the last curve value as its slope.
    EXPECT_EQ (t.slopeAbove, t.curve[8192]);
    EXPECT_DOUBLE_EQ (t.curve[8192], saturationCurve (25.0));

    // Monotonic from 0 toward 3.
    for (std::size_t i = 1; i < t.curve.size(); ++i)
        ASSERT_GT (t.curve[i], t.curve[i - 1]) << i;
    // At 25 the curve lies between 2.5 and 3.
    EXPECT_LT (t.curve[8192], 3.0);
    EXPECT_GT (t.curve[8192], 2.5);
}

TEST (SaturationTable, CurveBranchesJoin)
{
    // g switches to x above 20 and to e^x below -20; the curve stays continuous there.
    for (double edge : {-20.0, 20.0})
        EXPECT_NEAR (saturationCurve (std::nextafter (edge, -100.0)),
                     saturationCurve (std::nextafter (edge, 100.0)), 1e-8 * (1.0 + saturationCurve (edge)))
            << edge;
}

TEST (SaturationTable, AntiderivativeIsContinuousAtTheGridEnds)
{
    // The antiderivative is exactly zero at the left grid end.
    EXPECT_EQ (lookupAntiderivative (-15.0), 0.0);
    for (double edge : {-15.0, 25.0})
    {
        // Steps of 1e-9 across each end compare the table read with the linear continuation
        // outside it.
        const double below = lookupAntiderivative (edge - 1e-9);
        const double above = lookupAntiderivative (edge + 1e-9);
        EXPECT_NEAR (below, above, 1e-8) << edge;
    }

    // Linear continuation outside the grid.
    const SaturationTable& t = saturationTable();
    // At 30, 5 above the end: the last integral plus 5 times slopeAbove.
    EXPECT_DOUBLE_EQ (lookupAntiderivative (30.0), t.integral[8192] + 5.0 * t.slopeAbove);
    // At -20, 5 below the start: the integral is 0 there, so the value is -5 times the left slope
    // curve[0].
    EXPECT_DOUBLE_EQ (lookupAntiderivative (-20.0), -5.0 * t.curve[0]);
}

TEST (SaturationTable, AntiderivativeSlopeIsTheCurve)
{
    // Points span the grid from near -15 to near 25, including x = 0.
    for (double x : {-14.0, -3.3, -0.5, 0.0, 0.2, 0.7311, 1.6, 4.0, 12.5, 24.9})
    {
        const double e = 1e-6;
        // A forward difference with e = 1e-6 best matches the slope at its midpoint x + e/2, hence
        // the comparison point below.
        const double slope = (lookupAntiderivative (x + e) - lookupAntiderivative (x)) / e;
        EXPECT_NEAR (slope, saturationCurve (x + e / 2.0), 1e-6 * (1.0 + saturationCurve (x))) << x;
    }
}

TEST (SaturationTable, NotANumberDoesNotIndexTheTable)
{
    // NaN must come back as NaN rather than being turned into a table index.
    EXPECT_TRUE (std::isnan (lookupAntiderivative (std::nan (""))));
}

TEST (SaturationTable, TwoThreadsBuildOneTable)
{
    const SaturationTable* first = nullptr;
    const SaturationTable* second = nullptr;
    // Both threads race on the first call; the same address from each, and from a later call,
    // shows one table was built.
    std::thread a ([&] { first = &saturationTable(); });
    std::thread b ([&] { second = &saturationTable(); });
    a.join();
    b.join();

    EXPECT_EQ (first, second);
    EXPECT_EQ (first, &saturationTable());
}

//==============================================================================
double exactLangevin (double x)
{
    // Reference L(x) = coth x - 1/x; it is undefined at 0, so the tests never pass 0 to it.
    return 1.0 / std::tanh (x) - 1.0 / x;
}

double exactLangevinSlope (double x)
{
    const double s = std::sinh (x);
    // Reference slope L'(x) = 1/x^2 - 1/sinh^2 x.
    return 1.0 / (x * x) - 1.0 / (s * s);
}

TEST (Langevin, ZeroAndSymmetry)
{
    const LangevinValue zero = langevin (0.0);
    EXPECT_EQ (zero.value, 0.0);
    // At zero the value is 0 and the slope is 1/3, the limit of coth x - 1/x's series x/3 -
    // x^3/45.
    EXPECT_DOUBLE_EQ (zero.slope, 1.0 / 3.0);

    for (double x : {0.01, 0.05, 0.3, 2.0, 17.5, 40.0, 55.0})
    {
        // Bit-exact odd value and even slope, at points on both sides of the borders at 0.05 and
        // 40.
        EXPECT_EQ (langevin (-x).value, -langevin (x).value) << x;
        EXPECT_EQ (langevin (-x).slope, langevin (x).slope) << x;
    }
}

TEST (Langevin, FollowsTheExactFunction)
{
    // The pairs 0.049/0.051 and 39.9/40.5 straddle the borders, so every branch is compared with
    // the exact formula.
    for (double x : {0.001, 0.049, 0.051, 0.2, 0.9, 1.7, 3.1, 8.0, 20.0, 39.9, 40.5, 100.0})
    {
        EXPECT_NEAR (langevin (x).value, exactLangevin (x), 1e-9) << x;
        EXPECT_NEAR (langevin (x).slope, exactLangevinSlope (x), 1e-7) << x;
    }
}

TEST (Langevin, CellsHoldTheHermiteInterpolantOfTheTable)
{
    // The read is the cubic Hermite interpolation of (L_k, L'_k), in power form per cell.
    const LangevinTable& table = langevinTable();
    for (double x = 0.05; x < 40.0; x += 0.0123)
    {
        // u is the position in table steps, i its cell and t in [0, 1) the fraction across it.
        const double u = x * LangevinTable::scale;
        const auto i = static_cast<std::size_t> (u);
        const double t = u - static_cast<double> (i);
        const double t2 = t * t, t3 = t2 * t;
        const double h = LangevinTable::step;
        const double l0 = table.value[i], l1 = table.value[i + 1], d0 = table.slope[i],
                     d1 = table.slope[i + 1];

        // The cubic Hermite basis in t; the table slopes are per unit x, so they are scaled by the
        // step h.
        const double value = (2 * t3 - 3 * t2 + 1) * l0 + (t3 - 2 * t2 + t) * h * d0 +
                             (3 * t2 - 2 * t3) * l1 + (t3 - t2) * h * d1;
        // The derivative in x: by the chain rule the value terms carry scale, cells per unit x,
        // while the slope terms stand alone.
        const double slope = ((6 * t2 - 6 * t) * l0 + (6 * t - 6 * t2) * l1) * LangevinTable::scale +
                             (3 * t2 - 4 * t + 1) * d0 + (3 * t2 - 2 * t) * d1;

        // Tight tolerances: the read must be this interpolant up to rounding, not merely close to
        // it.
        ASSERT_NEAR (langevin (x).value, value, 1e-15) << x;
        ASSERT_NEAR (langevin (x).slope, slope, 1e-13) << x;
    }
}

TEST (Langevin, BranchesAgreeAtTheirBorders)
{
    for (double edge : {0.05, 40.0})
    {
        const LangevinValue below = langevin (std::nextafter (edge, 0.0));
        const LangevinValue above = langevin (std::nextafter (edge, 100.0));
        // One ulp on each side of each border, values must agree within 1e-9 and slopes within
        // 1e-7.
        EXPECT_NEAR (below.value, above.value, 1e-9) << edge;
        EXPECT_NEAR (below.slope, above.slope, 1e-7) << edge;
    }
}

TEST (Langevin, NotANumberStaysOutOfTheTable)
{
    EXPECT_TRUE (std::isnan (langevin (std::nan ("")).value));
    // Infinite arguments saturate at exactly plus or minus 1, the limits of coth x - 1/x.
    EXPECT_EQ (langevin (HUGE_VAL).value, 1.0);
    EXPECT_EQ (langevin (-HUGE_VAL).value, -1.0);
}

//==============================================================================
// The lattice hash as stated for the drift noises.
double latticeValue (std::uint32_t seed, std::uint32_t j)
{
    // The index is scaled and added to the seed, then mixed by xor-shifts and a multiply; all
    // arithmetic wraps modulo 2^32.
    std::uint32_t z = seed + j * 0x9E3779B9u;
    z ^= z >> 16;
    z ^= z >> 15;
    z *= 0x846CA68Bu;
    z ^= z >> 16;
    // Maps the 32-bit result onto [-1, 1): 0 gives -1, and 2^32 - 1 gives just under 1.
    return static_cast<double> (z) / 2147483648.0 - 1.0;
}

TEST (ValueNoise, HitsTheLatticeAtIntegerPositions)
{
    for (std::uint32_t seed : {0u, 0x4D595DF4u, 0xFFFFFFFFu})
        for (std::uint32_t k : {0u, 1u, 7u, 1234u})
            EXPECT_EQ (valueNoise (seed, k / 0.055, 0.055), latticeValue (seed, k)) << seed << " " << k;
}

TEST (ValueNoise, BlendsSmoothlyWithinRange)
{
    const std::uint32_t seed = 0x752E4921u;
    double previous = valueNoise (seed, 0.0, 1.0);
    for (int i = 1; i <= 20000; ++i)
    {
        // At rate 1, each step of 0.001 in time moves 0.001 of a lattice cell.
        const double t = i * 0.001;
        const double v = valueNoise (seed, t, 1.0);
        ASSERT_GE (v, -1.0);
        ASSERT_LT (v, 1.0);
        ASSERT_LT (std::abs (v - previous), 0.005) << t; // at most 1.5 x 2 x 0.001 per step
        previous = v;
    }

    // Halfway between lattice points the smoothstep gives the mean.
    EXPECT_NEAR (valueNoise (seed, 2.5, 1.0), 0.5 * (latticeValue (seed, 2) + latticeValue (seed, 3)), 1e-15);
    // Negative times use the lattice below.
    EXPECT_EQ (valueNoise (seed, -1.0, 1.0), latticeValue (seed, 0xFFFFFFFFu));
}

TEST (ValueNoise, CachedReadIsTheSameNoise)
{
    ValueNoiseCache cache;
    for (int i = 0; i < 5000; ++i)
    {
        // Seeds and rates change now and then; time runs forward and jumps back.
        const std::uint32_t seed = (i / 700) % 2 == 0 ? 0x4D595DF4u : 0x752E4921u;
        const double rate = (i / 1100) % 2 == 0 ? 0.055 : 0.009;
        const double t = (i % 1900) * 0.37;
        // The cached read must be bit-identical to the plain one across seed and rate switches and
        // the backward jumps every 1900 calls.
        ASSERT_EQ (valueNoise (cache, seed, t, rate), valueNoise (seed, t, rate)) << i;
    }
}

TEST (ValueNoise, ClockWithoutALatticeCellReadsTheCentre)
{
    // NaN, infinite and huge times (1e30 times 0.5 far exceeds the 32-bit lattice) have no cell,
    // so the noise reads 0, the centre of its range.
    EXPECT_EQ (valueNoise (1u, std::nan (""), 0.5), 0.0);
    EXPECT_EQ (valueNoise (1u, HUGE_VAL, 0.5), 0.0);
    EXPECT_EQ (valueNoise (1u, 1e30, 0.5), 0.0);
}
} // namespace
} // namespace vantorel::dsp
