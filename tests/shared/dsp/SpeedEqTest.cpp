/*
 * Tests configureSpeedEq, which fills a SpeedEq with four high-shelf slots from a character mode,
 * a sample rate, a tape speed in inches per second and a character value. There are two emphasis
 * shelves, at 3180 and 12000 Hz at 48 kHz, whose gains step with the speed band. There are also
 * two loss shelves at fLow and fLoss, whose Nyquist gains give the residual loss. Each slot is
 * compared with designHighShelf at the expected corner and gain. Unknown modes, odd speeds and
 * values, and rates that are not positive are covered too.
 */
#include "ShelfGains.h"
#include "shared/dsp/SpeedEq.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantorel::dsp
{
namespace
{
// Two sections match when their active flags agree and every coefficient agrees within 1e-9.
void expectSameSection (const ShelfCoeffs& a, const ShelfCoeffs& b)
{
    EXPECT_EQ (a.active, b.active);
    EXPECT_NEAR (a.b0, b.b0, 1e-9);
    EXPECT_NEAR (a.b1, b.b1, 1e-9);
    EXPECT_NEAR (a.b2, b.b2, 1e-9);
    EXPECT_NEAR (a.a1, b.a1, 1e-9);
    EXPECT_NEAR (a.a2, b.a2, 1e-9);
}

struct LossCase
{
    CharacterMode mode;
    double speedIps;
    double characterValue;
    double lowLossDb;  // at fLow
    double highLossDb; // at fLoss
};

class SpeedEqLosses : public ::testing::TestWithParam<LossCase>
{
};

TEST_P (SpeedEqLosses, CascadedShelvesGiveTheResidualLoss)
{
    const auto p = GetParam();
    SpeedEq eq;
    configureSpeedEq (eq, p.mode, 48000.0, p.speedIps, p.characterValue);

    ASSERT_TRUE (eq.lossShelf1.active);
    ASSERT_TRUE (eq.lossShelf2.active);
    // A high shelf's Nyquist gain is its shelf gain: shelf 1 alone gives the loss at fLow, and
    // both together give the loss at fLoss.
    EXPECT_NEAR (nyquistGainDb (eq.lossShelf1), p.lowLossDb, 1e-4);
    EXPECT_NEAR (nyquistGainDb (eq.lossShelf1) + nyquistGainDb (eq.lossShelf2), p.highLossDb, 1e-4);

    // Corners: fLow = 8000 Hz and fLoss = 16000 Hz at 48 kHz.
    expectSameSection (eq.lossShelf1, designHighShelf (8000.0, nyquistGainDb (eq.lossShelf1), 48000.0));
    // Rebuilding each slot from its own measured gain pins the corner frequency apart from the
    // gain.
    expectSameSection (eq.lossShelf2, designHighShelf (16000.0, nyquistGainDb (eq.lossShelf2), 48000.0));
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    SpeedEqLosses,
    ::testing::Values (LossCase{characterModes::balanced, 15.0, 100.0, -0.7336, -1.3767},
                       LossCase{characterModes::vintage, 3.75, 100.0, -9.6234, -21.7902},
                       LossCase{characterModes::modern, 30.0, 100.0, -0.1856, -0.2389},
                       LossCase{characterModes::balanced, 15.0, 130.0, -0.9088, -1.7523},
                       LossCase{characterModes::balanced, 15.0, 75.0, -0.6241, -1.1420}));

struct EmphasisCase
{
    double speedIps;
    double shelf1Db;
    double shelf2Db;
};

class SpeedEqEmphasis : public ::testing::TestWithParam<EmphasisCase>
{
};

TEST_P (SpeedEqEmphasis, RowBySpeed)
{
    const auto p = GetParam();
    SpeedEq eq;
    configureSpeedEq (eq, characterModes::balanced, 48000.0, p.speedIps, 100.0);

    expectSameSection (eq.emphasisShelf1, designHighShelf (3180.0, p.shelf1Db, 48000.0));
    expectSameSection (eq.emphasisShelf2, designHighShelf (12000.0, p.shelf2Db, 48000.0));
}

INSTANTIATE_TEST_SUITE_P (Cases,
                          SpeedEqEmphasis,
                          ::testing::Values (EmphasisCase{0.0, 2.6, 0.8},
                                             EmphasisCase{0.5, 4.55, 1.4},
                                             EmphasisCase{3.75, 4.55, 1.4},
                                             EmphasisCase{7.5, 3.64, 1.12},
                                             EmphasisCase{14.99, 3.64, 1.12},
                                             EmphasisCase{15.0, 2.6, 0.8},
                                             EmphasisCase{29.99, 2.6, 0.8},
                                             EmphasisCase{30.0, 1.43, 0.44},
                                             EmphasisCase{60.0, 1.43, 0.44}));

TEST (SpeedEq, ZeroAndSlowSpeedsShareTheSlowestLossRow)
{
    // Zero speed takes the 15 ips emphasis row, yet for loss it shares the slowest row with 0.5
    // ips.
    SpeedEq zero, slow;
    configureSpeedEq (zero, characterModes::balanced, 48000.0, 0.0, 100.0);
    configureSpeedEq (slow, characterModes::balanced, 48000.0, 0.5, 100.0);

    // Both use 0.0254 m/s and the <= 3.75 ips geometry, so their losses match.
    expectSameSection (zero.lossShelf1, slow.lossShelf1);
    expectSameSection (zero.lossShelf2, slow.lossShelf2);
}

TEST (SpeedEq, UnknownFamilyActsAsBalanced)
{
    SpeedEq unknown, balanced;
    // Mode 5 is not a known mode; every slot must equal the balanced result.
    configureSpeedEq (unknown, 5, 48000.0, 7.5, 110.0);
    configureSpeedEq (balanced, characterModes::balanced, 48000.0, 7.5, 110.0);

    expectSameSection (unknown.emphasisShelf1, balanced.emphasisShelf1);
    expectSameSection (unknown.emphasisShelf2, balanced.emphasisShelf2);
    expectSameSection (unknown.lossShelf1, balanced.lossShelf1);
    expectSameSection (unknown.lossShelf2, balanced.lossShelf2);
}

TEST (SpeedEq, CornersFollowTheSampleRate)
{
    SpeedEq at44, at48, at32;
    // From these cases, fLoss is the lesser of 16000 Hz and 0.45 times the rate, and fLow is half
    // of fLoss.
    configureSpeedEq (at44, characterModes::balanced, 44100.0, 15.0, 100.0);
    configureSpeedEq (at48, characterModes::balanced, 48000.0, 15.0, 100.0);
    configureSpeedEq (at32, characterModes::balanced, 32000.0, 15.0, 100.0);

    // 0.45 x 44100 is above 16000, so the loss gains match 48 kHz.
    EXPECT_NEAR (nyquistGainDb (at44.lossShelf1), nyquistGainDb (at48.lossShelf1), 1e-12);
    expectSameSection (at44.lossShelf1, designHighShelf (8000.0, nyquistGainDb (at44.lossShelf1), 44100.0));

    // At 32 kHz: fLoss = 14400, fLow = 7200.
    expectSameSection (at32.lossShelf1, designHighShelf (7200.0, nyquistGainDb (at32.lossShelf1), 32000.0));
    expectSameSection (at32.lossShelf2, designHighShelf (14400.0, nyquistGainDb (at32.lossShelf2), 32000.0));
}

TEST (SpeedEq, NoPositiveSampleRateLeavesEverySlotInactive)
{
    for (double rate : {0.0, -48000.0, std::nan ("")})
    {
        SpeedEq eq;
        // All slots start active, so the test shows configureSpeedEq clears them rather than
        // leaving them alone.
        eq.emphasisShelf1.active = eq.emphasisShelf2.active = eq.lossShelf1.active = eq.lossShelf2.active =
            true;
        configureSpeedEq (eq, characterModes::balanced, rate, 15.0, 100.0);

        EXPECT_FALSE (eq.emphasisShelf1.active) << rate;
        EXPECT_FALSE (eq.emphasisShelf2.active) << rate;
        EXPECT_FALSE (eq.lossShelf1.active) << rate;
        EXPECT_FALSE (eq.lossShelf2.active) << rate;
    }
}

TEST (SpeedEq, EveryActiveSlotIsFiniteForOddSettings)
{
    // Negative, zero, NaN and out-of-range speeds and values must leave no slot both active and
    // non-finite.
    for (double speed : {-1.0, 0.0, 1.0, 10.3, 100.0, std::nan ("")})
        for (double value : {0.0, 75.0, 130.0, 400.0, std::nan ("")})
        {
            SpeedEq eq;
            configureSpeedEq (eq, characterModes::vintage, 44100.0, speed, value);
            for (const ShelfCoeffs* s :
                 {&eq.emphasisShelf1, &eq.emphasisShelf2, &eq.lossShelf1, &eq.lossShelf2})
            {
                if (s->active)
                {
                    // One non-finite coefficient makes the sum non-finite, so a single check
                    // covers all five.
                    EXPECT_TRUE (std::isfinite (s->b0 + s->b1 + s->b2 + s->a1 + s->a2))
                        << speed << " " << value;
                }
            }
        }
}
} // namespace
} // namespace vantorel::dsp
