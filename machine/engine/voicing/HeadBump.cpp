/*
 * Derives a voicing channel's head-bump filters, comb delay and band-saturation values from tape
 * speed, character mode, channel parity, bump amount and drive, and clears or sums the block's
 * states. configureHeadBump designs all of these and stores bumpScale and familyScale in the
 * block. updateBandSaturation reads those two values back, so its results depend on a configure
 * having run first. Speed enters through a four-row table and a bump centre frequency f, and every
 * filter frequency is a multiple of f.
 */
#include "machine/engine/voicing/HeadBump.h"

#include "machine/engine/common/TapeSpeedClass.h"

#include <algorithm>
#include <cmath>

namespace vantorel::machine
{

namespace
{
constexpr double driveRangeDb = 12.0;
constexpr double bumpScaleDb = 4.5;
constexpr double maxBumpScale = 1.35;
constexpr double maxCombDelaySamples = 48.0;
constexpr double maxCombDelayMs = 0.42;
constexpr double bandEnvAttackSec = 0.0028;
constexpr double bandEnvReleaseMs = 95.0;
constexpr double bandEnvReleaseLowSpeedMs = 45.0;

struct SpeedConstants
{
    double lowSpeedWeight; // sigma
    double highSpeedFlag;  // eta
    double speedFactor;    // psi
    double oddChannelFactor;
    double evenChannelFactor;
};

// There is one row for each tape speed class, in the order bySpeedClass takes them. In every row
// the odd channel factor is a little above 1 and the even one a little below.
SpeedConstants speedConstantsFor (double speedIps) noexcept
{
    return bySpeedClass<SpeedConstants> (tapeSpeedClassOf (speedIps), {1.35, 0.0, 1.16, 1.013, 0.987},
                                         {1.0, 0.0, 1.08, 1.01, 0.99}, {0.0, 1.0, 0.78, 1.004, 0.996},
                                         {0.0, 0.0, 1.0, 1.007, 0.993});
}

struct FamilyConstants
{
    double familyScale; // k2
    double combScale;   // mu2
    double dipScale;    // mu3
    double bumpScale;   // beta
};

// Modes 0 and 2 have their own rows. Any other value, 1 included, leaves every scale at 1.
FamilyConstants familyConstantsFor (int characterMode) noexcept
{
    if (characterMode == 0)
        return {1.2, 1.16, 0.92, 1.12};

    if (characterMode == 2)
        return {0.76, 0.82, 1.12, 0.82};

    return {1.0, 1.0, 1.0, 1.0};
}

// Bump centre on a log2 speed scale through (3.75, 30), (7.5, 40), (15, 45), (30, 55) Hz.
double bumpFrequencyHz (double speedIps) noexcept
{
    struct Point
    {
        double ips, hz;
    };
    constexpr Point points[] = {{3.75, 30.0}, {7.5, 40.0}, {15.0, 45.0}, {30.0, 55.0}};

    if (speedIps <= points[0].ips)
        return points[0].hz;

    if (speedIps >= points[3].ips)
        return points[3].hz;

    for (int i = 1; i < 4; ++i)
    {
        const auto& lo = points[i - 1];
        const auto& hi = points[i];

        // Interpolates linearly in log2 of the speed. At 10 ips, (log2 10 - log2 7.5) / (log2 15 -
        // log2 7.5) is about 0.415, so 40 + 0.415 * 5 gives about 42.1 Hz.
        if (speedIps > lo.ips && speedIps <= hi.ips)
            return lo.hz + (std::log2 (speedIps) - std::log2 (lo.ips)) /
                               (std::log2 (hi.ips) - std::log2 (lo.ips)) * (hi.hz - lo.hz);
    }

    return points[3].hz; // a NaN speed
}

double driveLevel (double drive) noexcept
{
    // A drive of 6 dB gives 0.5. Negative drives give 0, and anything past 12 dB gives 1.
    return std::clamp (drive / driveRangeDb, 0.0, 1.0);
}
} // namespace

void HeadBumpBlock::resetState() noexcept
{
    headHighPassState = headBumpState = headDip1State = headBump2State = headDip2State =
        headAllPassState = {};
    combLpState = bandLpLowState = bandLpHighState = {};
    bandEnv = 0.0;
}

double HeadBumpBlock::stateSum() const noexcept
{
    return machine::stateSum (headHighPassState) + machine::stateSum (headBumpState) +
           machine::stateSum (headDip1State) + machine::stateSum (headBump2State) +
           machine::stateSum (headDip2State) + machine::stateSum (headAllPassState) +
           machine::stateSum (combLpState) + machine::stateSum (bandLpLowState) +
           machine::stateSum (bandLpHighState) + bandEnv;
}

void configureHeadBump (HeadBumpBlock& block,
                        int channelIndex,
                        int characterMode,
                        double fs,
                        double speedIps,
                        double bumpAmountDb,
                        double drive) noexcept
{
    const auto sp = speedConstantsFor (speedIps);
    const auto fam = familyConstantsFor (characterMode);
    // Odd channel indices take the larger factor, so the two channels of a pair get slightly
    // different bumps.
    const double channelFactor = (channelIndex % 2 != 0) ? sp.oddChannelFactor : sp.evenChannelFactor;
    const double f = bumpFrequencyHz (speedIps);
    // A bump amount of 3 dB gives 0.667. 9 dB would give 2 and is held at 1.35, and a negative
    // amount gives 0.
    const double k1 = std::clamp (bumpAmountDb / bumpScaleDb, 0.0, maxBumpScale);
    // Unlike k1, the gain is not clamped and keeps the sign of bumpAmountDb, which then flips
    // every peaking section's gain.
    const double gainDb = sp.speedFactor * bumpAmountDb * channelFactor * fam.bumpScale;

    block.channelIndex = channelIndex;
    block.bumpAmount = bumpAmountDb;
    block.bumpScale = k1;
    block.familyScale = fam.familyScale;

    // Keeps the centres at 1.62, 2.42 and 3.45 times f at or below 0.45 fs.
    const double nyquistGuard = 0.45 * fs;
    // Example: f = 45 Hz with both speed weights at 0 gives 0.18 * 45 = 8.1 Hz, which is raised to
    // the 10 Hz floor.
    block.headHighPass = designCookbookHighPass (
        std::clamp ((0.18 + 0.018 * sp.lowSpeedWeight - 0.01 * sp.highSpeedFlag) * f, 10.0, 42.0),
        0.58 + 0.08 * sp.highSpeedFlag, fs);
    block.headBump = designCookbookPeaking (f, 1.12 + 0.05 * sp.speedFactor, gainDb, fs);
    block.headDip1 =
        designCookbookPeaking (std::min (1.62 * f, nyquistGuard), 1.12, -0.24 * gainDb * fam.dipScale, fs);
    block.headBump2 = designCookbookPeaking (std::min (2.42 * f, nyquistGuard), 1.22, 0.09 * gainDb, fs);
    block.headDip2 =
        designCookbookPeaking (std::min (3.45 * f, nyquistGuard), 1.32, -0.03 * gainDb * fam.dipScale, fs);
    block.headAllPass = designCookbookAllPass (std::min (std::max (0.58 * f, 14.0), 0.35 * fs),
                                               0.48 + 0.05 * k1 * fam.combScale, fs);
    block.combLp = designCookbookLowPass (std::clamp (1.28 * f, 55.0, 180.0), 0.88, fs);
    block.bandLpLow = designCookbookLowPass (std::clamp (0.62 * f, 24.0, 92.0), 0.7, fs);
    block.bandLpHigh = designCookbookLowPass (std::clamp (1.55 * f, 70.0, 220.0), 0.88, fs);

    // With both speed weights at 0, combScale 1 and k1 = 1, combMs = 0.14 * 1.02 = 0.1428 ms.
    double combMs =
        (0.14 + 0.15 * sp.lowSpeedWeight - 0.035 * sp.highSpeedFlag) * fam.combScale * (0.8 + 0.22 * k1);

    // Mode 2 shortens the delay with no millisecond cap. Mode 0 lengthens it by 1.12 before the
    // 0.42 ms cap applies.
    if (characterMode == 2)
        combMs *= 0.72;
    else if (characterMode == 0)
        combMs = std::min (combMs * 1.12, maxCombDelayMs);
    else
        combMs = std::min (combMs, maxCombDelayMs);

    // Converts milliseconds to samples: 0.1428 ms at 48 kHz is about 6.85 samples. The taps are
    // redesigned, and the delay never exceeds 48 samples.
    block.setCombDelay (std::min (combMs * fs * 0.001, maxCombDelaySamples));
    block.combGain = std::min ((0.018 + 0.028 * k1) * fam.combScale, 0.055);

    // This runs last because it reads the bumpScale and familyScale stored just above.
    updateBandSaturation (block, fs, speedIps, drive);
}

void updateBandSaturation (HeadBumpBlock& block, double fs, double speedIps, double drive) noexcept
{
    const double sigma = speedConstantsFor (speedIps).lowSpeedWeight;
    const double l = driveLevel (drive);
    const double k1 = block.bumpScale;
    const double k2 = block.familyScale;

    block.bandEnvAttack = std::exp (-1.0 / (bandEnvAttackSec * fs));
    // The release lengthens at low speed: a lowSpeedWeight of 1.35 gives 95 + 45 * 1.35 = 155.75
    // ms.
    block.bandEnvRelease =
        std::exp (-1.0 / ((bandEnvReleaseMs + bandEnvReleaseLowSpeedMs * sigma) * 0.001 * fs));
    // Example: level 0.5 with k1 = k2 = 1 gives a bandMix of 0.049, a bandDrive of 1.975 and a
    // bandSoftness of 0.119. bandBloom alone has no cap.
    block.bandMix = std::min ((0.03 + 0.018 * l) * k1 * k2 + 0.01, 0.082);
    block.bandDrive = std::min ((0.8 + 0.35 * l) * k1 * k2 + 1.0, 2.55);
    block.bandSoftness = std::min ((0.07 + 0.038 * l) * k1 * k2 + 0.03, 0.16);
    block.bandBloom = (0.045 + 0.045 * k1) * k2;
}

} // namespace vantorel::machine
