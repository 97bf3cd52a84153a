/*
 * Checks the tape core's coefficient functions against hand-worked values. It covers the speed
 * classes and their boundaries, stage gains for neutral and hot vintage settings, the drive limit,
 * saturator coefficients at the lowest and top drive, the character tilts and depths, and the tone
 * cut with its floor. Expected values are written as the formulas they come from, so a changed
 * constant shows which term moved. Each function takes plain values, or a SpeedProfile from
 * speedProfileFor, and the tests call them directly without preparing a channel.
 */
#include "machine/engine/tapecore/TapeCoreCoefficients.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantorel::machine
{
namespace
{
struct ProfileCase
{
    double speedIps;
    double toneCutFloorHz;
    // 0.0 or 1.0, compared exactly.
    double highSpeedFlag;
};

class SpeedProfiles : public ::testing::TestWithParam<ProfileCase>
{
};

TEST_P (SpeedProfiles, ClassBoundaries)
{
    const auto p = GetParam();
    const SpeedProfile profile = speedProfileFor (p.speedIps);
    EXPECT_EQ (profile.toneCutFloorHz, p.toneCutFloorHz) << p.speedIps;
    EXPECT_EQ (profile.highSpeedFlag, p.highSpeedFlag) << p.speedIps;
}

// At 3.75 ips and below the floor is 3200 Hz; 3.76 and 7.5 give 4500. From 10 up to 29.99 it is
// 6400, and only 30 sets the high-speed flag, with 7800.
INSTANTIATE_TEST_SUITE_P (Speeds,
                          SpeedProfiles,
                          ::testing::Values (ProfileCase{3.75, 3200.0, 0.0},
                                             ProfileCase{3.76, 4500.0, 0.0},
                                             ProfileCase{7.5, 4500.0, 0.0},
                                             ProfileCase{10.0, 6400.0, 0.0},
                                             ProfileCase{15.0, 6400.0, 0.0},
                                             ProfileCase{29.99, 6400.0, 0.0},
                                             ProfileCase{30.0, 7800.0, 1.0},
                                             ProfileCase{1.0, 3200.0, 0.0}));

TEST (StageGains, NeutralBalancedSettingsNeedNoShelf)
{
    // A default StageInputs is taken as the neutral balanced setting.
    StageInputs in;
    const StageGains g = computeStageGains (in);

    EXPECT_EQ (g.inputGain, 1.0);
    EXPECT_EQ (g.coreShelfDb, 0.0);
    EXPECT_DOUBLE_EQ (g.biasLevel, 2.0 * 0.14);
    EXPECT_EQ (g.satMagnetisation, 1.0);
    EXPECT_DOUBLE_EQ (g.domainShape, 0.4);
    EXPECT_DOUBLE_EQ (g.coupling, 0.005);
    EXPECT_DOUBLE_EQ (g.pinning, 0.14);
    EXPECT_DOUBLE_EQ (g.reversibility, 0.16);
}

TEST (StageGains, HotVintageAtHighSpeed)
{
    StageInputs in;
    in.drive = 12.0;           // b = 1, c = 0.25
    in.characterValue = 130.0; // above = 0.3
    in.speedIps = 30.0;        // sm = 1.18, e lowered by 0.08
    in.mode = characterModes::vintage;
    const StageGains g = computeStageGains (in);

    // e = 1 + 0.054 - 0.08 = 0.974.
    const double e = 1.0 + 0.18 * 0.3 - 0.08;
    EXPECT_NEAR (g.inputGain, std::pow (10.0, 12.0 / 20.0), 1e-15);
    // (2.1 + 0.012) x 1.3 x 0.14 = 0.384384.
    EXPECT_NEAR (g.biasLevel, (2.0 + 0.1 + 0.04 * 0.3) * 1.3 * 0.14, 1e-15);
    // 0.4956 - 0.025 - 0.05 = 0.4206 dB.
    EXPECT_NEAR (g.coreShelfDb, 0.42 * 1.18 - 0.1 * 0.25 - 0.05, 1e-15);
    EXPECT_NEAR (g.satMagnetisation, 1.0 - 0.018 * 0.25, 1e-15);
    EXPECT_NEAR (g.coupling, (1.0 + 0.18 * e + 0.05 * 0.3) * 0.005, 1e-15);
}

TEST (StageGains, InputDriveIsLimited)
{
    StageInputs in;
    in.drive = 40.0;
    // Drive is held to the range -12 to 24 dB: 40 gives 10^(24/20), about 15.85, and -40 gives
    // 10^(-12/20), about 0.251.
    EXPECT_NEAR (computeStageGains (in).inputGain, std::pow (10.0, 24.0 / 20.0), 1e-12);
    in.drive = -40.0;
    EXPECT_NEAR (computeStageGains (in).inputGain, std::pow (10.0, -12.0 / 20.0), 1e-15);
}

TEST (SaturatorCoefficients, LowestDriveSeesZero)
{
    // Factor 4 at 192 kHz means a base rate of 48 kHz.
    const SaturatorCoeffs c = computeSaturatorCoefficients (4, 192000.0, -6.0);
    EXPECT_EQ (c.drive0, 1.8);
    EXPECT_EQ (c.depth0, 0.05);
    EXPECT_EQ (c.blend0, 0.06);
    EXPECT_EQ (c.bias0, 1.25);
    EXPECT_EQ (c.kneeDepth, 0.0);
    EXPECT_EQ (c.wetMix, 0.6);
    EXPECT_EQ (c.lowGain, 1.0);
    EXPECT_EQ (c.compDepth, 0.0);
    // The envelope time constant is taken at the base rate (192000 / 4 = 48000), while the split
    // filter uses the oversampled 192000.
    EXPECT_NEAR (c.env1Attack, std::exp (-1.0 / (0.0012 * 48000.0)), 1e-15);
    EXPECT_NEAR (c.splitCoeff, std::exp (-2.0 * 3.141592653589793 * 135.0 / 192000.0), 1e-15);
}

TEST (SaturatorCoefficients, TopDriveEngagesTheKnee)
{
    const SaturatorCoeffs c = computeSaturatorCoefficients (8, 384000.0, 12.0);
    // x is 18/14, about 1.286, at drive 12, and the lowest-drive case expects no knee at -6. Both
    // agree with x = (drive + 6) / 14.
    const double x = 18.0 / 14.0;
    // 0.2 x (1.286 - 0.7) / 0.6, about 0.195.
    EXPECT_NEAR (c.kneeDepth, 0.2 * ((x - 0.7) / 0.6), 1e-15);
    EXPECT_EQ (c.wetMix, 1.0);
    // 1 - 0.514 = 0.486, above the 0.42 floor.
    EXPECT_EQ (c.lowGain, std::max (1.0 - 0.4 * x, 0.42));
    // A cutoff of 34000 - 15429, about 18571 Hz, at the oversampled rate.
    EXPECT_NEAR (c.smoothCoeff, std::exp (-2.0 * 3.141592653589793 * (34000.0 - 12000.0 * x) / 384000.0),
                 1e-15);
}

TEST (CharacterCoefficients, TiltsAndDepth)
{
    const CharacterCoeffs up = computeCharacterCoefficients (speedProfileFor (30.0), 192000.0, 12.0, 130.0);
    // At character 130, tilt1 is 0.3, the amount above 100 divided by 100. tilt2 is zero above
    // 100.
    EXPECT_DOUBLE_EQ (up.tilt1, 0.3);
    EXPECT_EQ (up.tilt2, 0.0);
    EXPECT_DOUBLE_EQ (up.modDepth, 1.0 + 0.2 * 0.3 - 0.12);
    // 0.032 + 0.115 + 0.006 + 0.01892 = 0.17192, below the 0.19 cap.
    EXPECT_DOUBLE_EQ (up.levelCompDepth, std::min (0.032 + 0.115 + 0.02 * 0.3 + 0.022 * 0.86, 0.19));

    const CharacterCoeffs down = computeCharacterCoefficients (speedProfileFor (3.75), 192000.0, -6.0, 75.0);
    EXPECT_EQ (down.tilt1, 0.0);
    // Character 75 gives tilt2 = 0.25, while modulation depth is zero at this setting.
    EXPECT_DOUBLE_EQ (down.tilt2, 0.25);
    EXPECT_EQ (down.modDepth, 0.0);
}

TEST (ToneCoefficients, CutFollowsSpeedWithItsFloor)
{
    constexpr double twoPi = 6.283185307179586;
    const double fs = 192000.0;

    // 75 at 15 ips: h = 1.04, cut = 11800 x 1.04.
    const ToneCoeffs mid = computeToneCoefficients (speedProfileFor (15.0), fs, 0.0, 75.0, 15.0);
    // A cut of 11800 x 1.04 = 12272 Hz.
    EXPECT_NEAR (mid.toneSmooth, std::exp (-twoPi * 11800.0 * 1.04 / fs), 1e-15);
    EXPECT_NEAR (mid.toneDepth, 0.26, 1e-15);

    // 3.75 ips: 11800 / 4 x 0.82 is below the 3200 Hz floor.
    const ToneCoeffs slow = computeToneCoefficients (speedProfileFor (3.75), fs, 12.0, 100.0, 3.75);
    // 11800 / 4 x 0.82, about 2419 Hz, so the 3200 Hz floor applies.
    EXPECT_NEAR (slow.toneSmooth, std::exp (-twoPi * 3200.0 / fs), 1e-15);
    // (0.26 + 0.2 + 0.0333) x 1.24, about 0.612.
    EXPECT_NEAR (slow.toneDepth, (0.26 + 0.2 + 0.1 / 3.0) * 1.24, 1e-15);
}
} // namespace
} // namespace vantorel::machine
