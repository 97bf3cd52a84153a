/*
 * Turns drive, a cv level, tape speed and sample rate into a voicing channel's one-pole
 * coefficients and gains, and clears or sums its running states. setVoicing stores the rate and
 * speed that setHarmonics and setSoftener read, so it must run before them. Every filter and
 * envelope coefficient comes from one of two exponential forms, one by frequency and one by time
 * constant.
 */
#include "machine/engine/voicing/VoicingChannel.h"

#include "machine/engine/common/TapeSpeedClass.h"

#include <algorithm>
#include <cmath>

namespace vantorel::machine
{

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double driveRangeDb = 12.0;
constexpr double referenceSpeedIps = 15.0;

// Record voicing.
constexpr double inputCutAtReferenceHz = 8700.0;
constexpr double bodyCutAtReferenceHz = 8800.0;
constexpr double bodyLpBHz = 520.0;
constexpr double hfEnvAttackSec = 0.00045;
constexpr double hfEnvReleaseSec = 0.038;
constexpr double bodyEnvAttackSec = 0.0003;
constexpr double bodyEnvReleaseSec = 0.024;

// Harmonics.
constexpr double harmonicCutRatio = 0.11;
constexpr double harmonicMaxCutHz = 5000.0;
constexpr double absEnvSec = 0.010;
constexpr double meanSquareSec = 0.028;

// Softener.
constexpr double softDetectAtReferenceHz = 5000.0;
constexpr double softLpAtReferenceHz = 9000.0;
constexpr double softDetectMinHz = 2500.0;
constexpr double softLpMinHz = 6500.0;
constexpr double softFastSec = 0.0008;
constexpr double softSlowSec = 0.080;

double driveLevel (double drive) noexcept
{
    return std::clamp (drive / driveRangeDb, 0.0, 1.0);
}

// exp(-2π f / fs): 1000 Hz at 48 kHz gives about 0.877.
double onePoleCoeffForHz (double hz, double fs) noexcept
{
    return std::exp (-twoPi * hz / fs);
}

// exp(-1 / (τ fs)): 38 ms at 48 kHz gives about 0.99945.
double onePoleCoeffForSeconds (double seconds, double fs) noexcept
{
    return std::exp (-1.0 / (seconds * fs));
}

struct VoicingSpeedConstants
{
    double cutScale;   // gs
    double cutFloorHz; // fl
    double bodyScale;  // hs
    double dampScale;  // cs
};
} // namespace

void VoicingChannel::setVoicing (double fs, double drive, double cv, double s) noexcept
{
    sampleRate = fs;
    speedIps = s;

    const double b = driveLevel (drive);
    const double lvl = 0.0025 + 0.115 * b;
    double e = 0.0, m = 0.0, r = 0.0, t = 0.0;

    // cv splits into three regions. Above 115, e and m grow with cv alongside r. From 100 to 115
    // only r is set, and at or below 100 only t. At cv 115, r is 0.15 in both upper branches while
    // e and m start from 0, so nothing jumps at either boundary.
    if (cv > 115.0)
    {
        const double k = std::min ((cv - 115.0) / 85.0, 1.0);
        e = 0.035 * k;
        m = b * k;
        r = std::min ((cv - 100.0) / 100.0, 1.0);
    }
    else if (cv > 100.0)
    {
        r = std::min ((cv - 100.0) / 100.0, 1.0);
    }
    else
    {
        // t is 0 for cv from 95 to 100 and reaches its 0.45 cap at cv 52.25.
        t = std::clamp ((95.0 - cv) / 95.0, 0.0, 0.45);
    }

    const double u = 1.0 + 0.18 * t;
    const auto speedClass = tapeSpeedClassOf (s);
    const auto k = bySpeedClass<VoicingSpeedConstants> (speedClass, {0.82, 3200.0, 1.36, 1.34},
                                                        {0.92, 4500.0, 1.15, 1.15}, {1.24, 7800.0, 0.5, 0.5},
                                                        {1.0, 6400.0, 1.0, 0.92});

    const double w = (e + lvl + 0.075 * m) * k.dampScale;
    // Example: s = 7.5 ips, cutScale 0.92 and u = 1 give 8700 * 0.5 * 0.92 = 4002 Hz, which that
    // row's 4500 Hz floor then raises.
    double v = inputCutAtReferenceHz * s / referenceSpeedIps * k.cutScale * u;

    // Only the atLeast30Ips class skips the floor.
    if (speedClass != TapeSpeedClass::atLeast30Ips)
        v = std::max (v, k.cutFloorHz);

    inputLpCoeff = onePoleCoeffForHz (std::min (v, 0.42 * fs), fs);
    hfEnvAttack = onePoleCoeffForSeconds (hfEnvAttackSec, fs);
    hfEnvRelease = onePoleCoeffForSeconds (hfEnvReleaseSec, fs);
    hfDetectGain = 1.25 + 0.45 * m;
    hfDamp = 2.15 * w;
    hfDampExponent = 1.28 + 0.15 * m;
    bodyDamp = (6.4 + 0.9 * b + 0.32 * r) * k.bodyScale;
    // The body cut scales with speed like the input cut but without u, and its floor applies in
    // every speed class.
    bodyLpACoeff = onePoleCoeffForHz (
        std::min (std::max (s / referenceSpeedIps * bodyCutAtReferenceHz * k.cutScale, k.cutFloorHz),
                  0.4 * fs),
        fs);
    bodyLpBCoeff = onePoleCoeffForHz (bodyLpBHz, fs);
    bodyEnvAttack = onePoleCoeffForSeconds (bodyEnvAttackSec, fs);
    bodyEnvRelease = onePoleCoeffForSeconds (bodyEnvReleaseSec, fs);
}

void VoicingChannel::setHarmonics (double drive) noexcept
{
    const double l = driveLevel (drive);
    const double fs = sampleRate;

    harmonicAmount = 0.04 + 0.045 * l;
    evenWeight = 0.22;
    oddWeight = 0.78;
    oddEnvBoost = 0.55 * l;
    // 0.11 fs is about 4851 Hz at 44.1 kHz. At 48 kHz it would be 5280 Hz, so it is held at 5000.
    harmLpCoeff = onePoleCoeffForHz (std::min (harmonicCutRatio * fs, harmonicMaxCutHz), fs);
    absEnvCoeff = onePoleCoeffForSeconds (absEnvSec, fs);
    meanSquareCoeff = onePoleCoeffForSeconds (meanSquareSec, fs);
}

void VoicingChannel::setSoftener (double drive) noexcept
{
    const double fs = sampleRate;
    const double s = speedIps;
    const double a = softDetectAtReferenceHz * s / referenceSpeedIps;
    double f1, f2;

    // At 15 ips, a is 5000 Hz and the low-pass is 9000 Hz, each capped near Nyquist. At 7.5 ips, a
    // is exactly 2500 Hz and falls through to the next branch.
    if (a > softDetectMinHz)
    {
        f1 = std::min (a, 0.42 * fs);
        f2 = std::min (std::max (softLpAtReferenceHz * s / referenceSpeedIps, softLpMinHz), 0.45 * fs);
    }
    else if (0.42 * fs > softDetectMinHz)
    {
        f1 = softDetectMinHz;
        f2 = std::min (softLpMinHz, 0.45 * fs);
    }
    else
    {
        // This branch is reached only when 0.42 fs is 2500 Hz or less, so both cuts sit at their
        // caps.
        f1 = 0.42 * fs;
        f2 = 0.45 * fs;
    }

    softDetectCoeff = onePoleCoeffForHz (f1, fs);
    softFastCoeff = onePoleCoeffForSeconds (softFastSec, fs);
    softSlowCoeff = onePoleCoeffForSeconds (softSlowSec, fs);
    softLpCoeff = onePoleCoeffForHz (f2, fs);
    softAmount = 0.4 + 0.4 * driveLevel (drive);
}

// Only states are cleared and the coefficients stay. The history ring and its clock restart at
// zero.
void VoicingChannel::resetState() noexcept
{
    inputLp = hfEnv = bodyLpA = bodyLpB = bodyEnv = 0.0;
    harmLp1 = harmLp2 = harmAbsEnv = harmMeanSquare = 0.0;
    presenceState = {};
    headBump.resetState();
    history.fill (0.0f);
    historyClock = 0;
    softDetectLp = softFastEnv = softSlowEnv = softLp = 0.0;
}

double VoicingChannel::stateSum() const noexcept
{
    return inputLp + hfEnv + bodyLpA + bodyLpB + bodyEnv + harmLp1 + harmLp2 + harmAbsEnv + harmMeanSquare +
           machine::stateSum (presenceState) + headBump.stateSum() + softDetectLp + softFastEnv +
           softSlowEnv + softLp;
}

} // namespace vantorel::machine
