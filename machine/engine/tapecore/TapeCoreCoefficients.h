#pragma once

#include "shared/dsp/CharacterMode.h"

namespace vantorel::machine
{

/** The settings and fixed base values from which a core channel's stage gains are derived. */
struct StageInputs
{
    double drive = 0.0;            ///< dB
    double characterValue = 100.0; ///< percent, 100 neutral
    double speedIps = 15.0;
    CharacterMode mode = characterModes::balanced;
    double baseShelfDb = 0.0;
    double baseMagnetisation = 1.0;
    double baseShape = 0.4;
    double baseCoupling = 0.005;
    double basePinning = 0.14;
    double baseReversibility = 0.16;
    double shelfFreq = 8000.0; ///< Hz
};

/** Gains of the magnetisation stage and the parameters of its hysteresis model. */
struct StageGains
{
    double inputGain = 1.0; ///< linear
    double biasLevel = 0.0;
    double coreShelfDb = 0.0;
    double satMagnetisation = 1.0; ///< Ms
    double domainShape = 0.4;      ///< a
    double coupling = 0.005;       ///< alpha
    double pinning = 0.14;         ///< k
    double reversibility = 0.16;   ///< c
};

/** Per-speed constants read by the coefficient functions. */
struct SpeedProfile
{
    double highSpeedFlag = 0.0;
    double lowSpeedWeight = 0.0;
    double toneDepthScale = 1.0;
    double levelCompScale = 1.0;
    double toneCutScale = 1.0;
    double toneCutFloorHz = 6400.0;
};

/** Coefficients of the record saturator. Every one-pole coefficient c runs as y = (1 - c) x + c y. */
struct SaturatorCoeffs
{
    double drive0 = 0.0;
    double depth0 = 0.0;
    double curveScale = 0.0;
    double blend0 = 0.0;
    double bias0 = 0.0;
    double biasTrack = 0.0;
    double softenDepth = 0.0;
    double outScale = 0.0;
    double splitCoeff = 0.0;
    double env1Attack = 0.0;
    double env1Release = 0.0;
    double smoothCoeff = 0.0;
    double kneeDepth = 0.0;
    double wetMix = 0.0;
    double lowCoeff = 0.0;
    double lowGain = 0.0;
    double env2Attack = 0.0;
    double env2Release = 0.0;
    double compDepth = 0.0;
};

/** Level follower, modulation depth, character tilts and level compression of the magnetisation stage. */
struct CharacterCoeffs
{
    double levelAttack = 0.0;
    double levelRelease = 0.0;
    double modDepth = 0.0;
    double tilt1 = 0.0; ///< the character above 100, 0..1
    double tilt2 = 0.0; ///< the character below 100, 0..1
    double levelCompDepth = 0.0;
};

/** The level-dependent treble loss after the magnetisation stage. */
struct ToneCoeffs
{
    double toneAttack = 0.0;
    double toneRelease = 0.0;
    double toneSmooth = 0.0;
    double toneDepth = 0.0;
};

/** The speed classes: at most 3.75 ips, at most 7.5 ips, 30 ips and above, everything else. */
SpeedProfile speedProfileFor (double speedIps) noexcept;

StageGains computeStageGains (const StageInputs& inputs) noexcept;

SaturatorCoeffs
computeSaturatorCoefficients (int oversamplingFactor, double oversampledRate, double drive) noexcept;

CharacterCoeffs computeCharacterCoefficients (const SpeedProfile& profile,
                                              double oversampledRate,
                                              double drive,
                                              double characterValue) noexcept;

ToneCoeffs computeToneCoefficients (const SpeedProfile& profile,
                                    double oversampledRate,
                                    double drive,
                                    double characterValue,
                                    double speedIps) noexcept;

} // namespace vantorel::machine
