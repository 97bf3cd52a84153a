/*
 * Maps a channel's settings (drive in dB, character in percent with 100 neutral, tape speed in
 * ips) to the constant sets its stages read: stage gains with hysteresis parameters, plus
 * saturator, character and tone coefficients. Speed goes through one four-way class, used by
 * speedProfileFor and directly by computeStageGains, so the two agree. The character and tone
 * functions take the profile for the same speed as an input. No function keeps state.
 */
#include "machine/engine/tapecore/TapeCoreCoefficients.h"

#include <algorithm>
#include <cmath>

namespace vantorel::machine
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Speed class boundaries shared by every per-speed table of the core.
constexpr double slowestClassIps = 3.75;
constexpr double slowClassIps = 7.5;
constexpr double fastClassIps = 30.0;

enum class SpeedClass
{
    slowest,
    slow,
    fast,
    other
};

// Checks run in order, so 3.75 ips and below (zero and negatives too) is slowest, 7.5 is slow, 30
// and up is fast, and 15 ips falls to other.
SpeedClass speedClassOf (double speedIps) noexcept
{
    if (speedIps <= slowestClassIps)
        return SpeedClass::slowest;
    if (speedIps <= slowClassIps)
        return SpeedClass::slow;
    if (speedIps >= fastClassIps)
        return SpeedClass::fast;
    return SpeedClass::other;
}

double clamp01 (double v) noexcept
{
    return std::clamp (v, 0.0, 1.0);
}

/** One-pole coefficient of a time constant in seconds at a rate. */
double timeConstantCoeff (double seconds, double rate) noexcept
{
    // Example: 0.14 s at 48000 Hz gives exp(-1/6720) ≈ 0.99985; longer times or higher rates move
    // it closer to 1.
    return std::exp (-1.0 / (seconds * rate));
}

/** One-pole coefficient of a corner frequency in Hz at a rate. */
double cornerCoeff (double frequencyHz, double rate) noexcept
{
    // Example: 135 Hz at 192000 Hz gives exp(-0.00442) ≈ 0.9956.
    return std::exp (-twoPi * frequencyHz / rate);
}
} // namespace

SpeedProfile speedProfileFor (double speedIps) noexcept
{
    switch (speedClassOf (speedIps))
    {
    case SpeedClass::slowest:
        return {0.0, 1.35, 1.24, 1.16, 0.82, 3200.0};
    case SpeedClass::slow:
        return {0.0, 1.0, 1.12, 1.08, 0.92, 4500.0};
    case SpeedClass::fast:
        return {1.0, 0.0, 0.48, 0.86, 1.24, 7800.0};
    case SpeedClass::other:
        break;
    }
    // The other class returns the struct's defaults: neutral scales and a 6400 Hz floor.
    return {0.0, 0.0, 1.0, 1.0, 1.0, 6400.0};
}

StageGains computeStageGains (const StageInputs& in) noexcept
{
    constexpr double minInputDriveDb = -12.0;
    constexpr double maxInputDriveDb = 24.0;

    const double x = in.drive;
    // 100 gives q = 1; a character of 0 makes q, and with it biasLevel, zero.
    const double q = std::clamp (in.characterValue / 100.0, 0.0, 2.0);

    StageGains out;
    // Drive is clamped to -12..24 dB before conversion: 12 dB gives about 3.98, and 30 dB is held
    // at 24 dB, about 15.85.
    out.inputGain = std::pow (10.0, std::min (std::max (x, minInputDriveDb), maxInputDriveDb) / 20.0);
    const double b = clamp01 (x / 12.0);
    const double c = clamp01 ((x - 8.0) / 16.0);

    // At most one of above and below is nonzero.
    const double above = std::max (q - 1.0, 0.0);
    const double below = std::max (1.0 - q, 0.0);
    double e = 1.0 + 0.18 * above;

    double lf = 0.0;
    double sm = 1.0;
    switch (speedClassOf (in.speedIps))
    {
    case SpeedClass::slowest:
        lf = 0.0675;
        sm = 0.78;
        break;
    case SpeedClass::slow:
        lf = 0.05;
        sm = 0.88;
        break;
    case SpeedClass::fast:
        lf = 0.0;
        sm = 1.18;
        e -= 0.08;
        break;
    case SpeedClass::other:
        break;
    }

    double familyOffsetDb = 0.0;
    if (in.mode == characterModes::vintage)
        familyOffsetDb = -0.05;
    else if (in.mode == characterModes::modern)
        familyOffsetDb = 0.08;

    // Worked case: drive 12 dB, character 100, 15 ips, balanced mode and default bases give b = 1,
    // c = 0.25 and D = 1. So biasLevel = 2.1 × 0.14 = 0.294, coreShelfDb = 0.395, domainShape =
    // 0.37 and coupling = 0.0059.
    const double D = (e + lf) * b;

    out.biasLevel = (2.0 + 0.1 * b + 0.04 * above - 0.04 * below) * q * in.basePinning;
    out.coreShelfDb = 0.42 * sm * b + in.baseShelfDb - 0.1 * c + familyOffsetDb;
    out.satMagnetisation = (1.0 - 0.018 * c) * in.baseMagnetisation;
    out.domainShape = (1.0 - 0.075 * D + 0.035 * above - 0.025 * below) * in.baseShape;
    out.coupling = (1.0 + 0.18 * D + 0.05 * above) * in.baseCoupling;
    out.pinning = (1.0 + 0.06 * D + 0.06 * below - 0.025 * above) * in.basePinning;
    out.reversibility = (1.0 - 0.14 * D + 0.05 * above) * in.baseReversibility;
    return out;
}

SaturatorCoeffs
computeSaturatorCoefficients (int oversamplingFactor, double oversampledRate, double drive) noexcept
{
    constexpr double splitHz = 135.0;
    constexpr double lowShelfHz = 200.0;
    constexpr double env1AttackSeconds = 0.0012;
    constexpr double env1ReleaseSeconds = 0.14;
    constexpr double env2AttackSeconds = 0.005;
    constexpr double env2ReleaseSeconds = 0.12;
    constexpr double shapeExponent = 0.36;

    // -6 dB gives x = 0 and 8 dB gives 1; from about 14.3 dB, x stays at 1.45.
    const double x = std::clamp ((6.0 + drive) / 14.0, 0.0, 1.45);
    const double fsOver = oversampledRate;
    // The envelope followers use the base rate. Holding the factor at 1 or more keeps a zero or
    // negative factor from dividing by zero or flipping the sign.
    const double fsBase = fsOver / std::max (oversamplingFactor, 1);
    // The 0.36 power lifts small x quickly: x = 0.5 gives about 0.78.
    const double xShaped = std::pow (x, shapeExponent);

    SaturatorCoeffs c;
    c.drive0 = 1.8 + 3.4 * x;
    c.depth0 = 0.05 + 0.23 * x;
    c.curveScale = 1.02 + 0.48 * x;
    c.blend0 = 0.06 + 0.36 * xShaped;
    c.bias0 = 1.25 - 0.4 * xShaped;
    c.biasTrack = 0.04 + 0.14 * x;
    c.softenDepth = 0.025 + 0.125 * x;
    c.outScale = 0.998 - 0.033 * x;
    c.splitCoeff = cornerCoeff (splitHz, fsOver);
    c.env1Attack = timeConstantCoeff (env1AttackSeconds, fsBase);
    c.env1Release = timeConstantCoeff (env1ReleaseSeconds, fsBase);
    // The corner falls with drive but never exceeds 0.45 of the rate: x = 1 at 192000 Hz gives
    // min(86400, 22000) = 22000 Hz.
    c.smoothCoeff = cornerCoeff (std::min (0.45 * fsOver, 34000.0 - 12000.0 * x), fsOver);
    // The knee stays off until x passes 0.7 and reaches 0.2 at x = 1.3.
    c.kneeDepth = 0.2 * clamp01 ((x - 0.7) / 0.6);
    // wetMix reaches 1 at x = 1. lowGain's 0.42 floor equals its value at x's top, 1.45.
    c.wetMix = std::min (0.6 + 0.4 * x, 1.0);
    c.lowCoeff = cornerCoeff (lowShelfHz, fsOver);
    c.lowGain = std::max (1.0 - 0.4 * x, 0.42);
    c.env2Attack = timeConstantCoeff (env2AttackSeconds, fsBase);
    c.env2Release = timeConstantCoeff (env2ReleaseSeconds, fsBase);
    c.compDepth = 0.5 * x;
    return c;
}

CharacterCoeffs computeCharacterCoefficients (const SpeedProfile& profile,
                                              double oversampledRate,
                                              double drive,
                                              double characterValue) noexcept
{
    constexpr double levelAttackSeconds = 0.00085;
    constexpr double levelReleaseSeconds = 0.08;
    constexpr double maxLevelCompDepth = 0.19;

    // modDepth is zero at 0 dB drive or below. up and down split the character around 100, and at
    // most one of them is nonzero.
    const double dr = clamp01 (drive / 12.0);
    const double up = clamp01 ((characterValue - 100.0) / 100.0);
    const double down = clamp01 ((100.0 - characterValue) / 100.0);

    CharacterCoeffs c;
    c.levelAttack = timeConstantCoeff (levelAttackSeconds, oversampledRate);
    c.levelRelease = timeConstantCoeff (levelReleaseSeconds, oversampledRate);
    c.modDepth = (1.0 + 0.2 * up - 0.12 * profile.highSpeedFlag + 0.05 * profile.lowSpeedWeight) * dr;
    c.tilt1 = up;
    c.tilt2 = down;
    // Cap example: drive 12 dB, character 200 and the slowest profile give ≈ 0.1925, which is held
    // at 0.19.
    c.levelCompDepth =
        std::min (0.032 + 0.115 * dr + 0.02 * up + 0.022 * profile.levelCompScale, maxLevelCompDepth);
    return c;
}

ToneCoeffs computeToneCoefficients (const SpeedProfile& profile,
                                    double oversampledRate,
                                    double drive,
                                    double characterValue,
                                    double speedIps) noexcept
{
    constexpr double toneAttackSeconds = 0.00022;
    constexpr double toneReleaseSeconds = 0.034;
    constexpr double toneCutAt15IpsHz = 11800.0;
    constexpr double referenceSpeedIps = 15.0;

    const double e = clamp01 (drive / 12.0);
    const double f = clamp01 ((drive - 6.0) / 18.0);
    const double up = clamp01 ((characterValue - 100.0) / 100.0);
    // h raises the cut by up to 16% as character falls from 100 to 0.
    const double h = 1.0 + 0.16 * clamp01 ((100.0 - characterValue) / 100.0);

    // The cut scales with speed relative to 15 ips, and the profile's floor then applies. At 7.5
    // ips this gives ≈ 5428 Hz, which is above the 4500 Hz floor. At 3.75 ips it gives ≈ 2419 Hz,
    // which is raised to 3200 Hz.
    const double cutHz = std::max (speedIps / referenceSpeedIps * toneCutAt15IpsHz * profile.toneCutScale * h,
                                   profile.toneCutFloorHz);

    ToneCoeffs c;
    c.toneAttack = timeConstantCoeff (toneAttackSeconds, oversampledRate);
    c.toneRelease = timeConstantCoeff (toneReleaseSeconds, oversampledRate);
    // Example: 30 ips gives ≈ 29264 Hz, which is cut to 20160 Hz at 48000 Hz.
    c.toneSmooth = cornerCoeff (std::min (cutHz, 0.42 * oversampledRate), oversampledRate);
    c.toneDepth = (0.26 + 0.2 * e + 0.1 * f + 0.07 * up) * profile.toneDepthScale;
    return c;
}

} // namespace vantorel::machine
