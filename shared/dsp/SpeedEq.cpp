/*
 * Fills the four speed EQ slots. Emphasis gains come from the speed band alone. A head-loss model
 * of gap, spacing and coating thickness is then evaluated at two frequencies. What a playback lift
 * limited to maxLiftDb leaves uncorrected becomes two stacked shelves: one at half the loss
 * corner, and one at the corner carrying the rest. The tape family picks the head geometry and a
 * weight, and the character value sets a treble tilt.
 */
#include "SpeedEq.h"

#include <algorithm>
#include <cmath>

namespace vantorel::dsp
{
namespace
{
constexpr double pi = 3.141592653589793;

constexpr double emphasis1MaxHz = 3180.0;
constexpr double emphasis2MaxHz = 12000.0;
constexpr double emphasisNyquistShare = 0.49;

constexpr double lossCornerMaxHz = 16000.0;
constexpr double lossNyquistShare = 0.45;
constexpr double tiltReferenceMaxHz = 20000.0;

constexpr double metresPerInch = 0.0254;
constexpr double metresPerMicrometre = 1e-6;
constexpr double kneeWidthDb = 4.0;
constexpr double silentLossDb = 120.0;

struct EmphasisGains
{
    double shelf1Db;
    double shelf2Db;
};

// A NaN speed fails every comparison and takes the last branch, the same gains as speed 0.
// Negative speeds fall into the below-7.5 band.
EmphasisGains emphasisFor (double speedIps) noexcept
{
    if (speedIps == 0.0)
        return {2.6, 0.8};
    if (speedIps < 7.5)
        return {4.55, 1.4};
    if (speedIps < 15.0)
        return {3.64, 1.12};
    if (speedIps >= 30.0)
        return {1.43, 0.44};
    return {2.6, 0.8};
}

/** Coating thickness, head-to-tape spacing and head gap, micrometres. */
struct HeadGeometry
{
    double coating;
    double spacing;
    double gap;
};

struct LossClass
{
    double maxLiftDb;
    HeadGeometry vintage;
    HeadGeometry balanced;
    HeadGeometry modern;
};

// The bands are up to 3.75, up to 7.5, from 30 up, and everything between 7.5 and 30 (or NaN) in
// the last branch; 15 ips therefore gets a 9.5 dB lift.
LossClass lossClassFor (double speedIps) noexcept
{
    if (speedIps <= 3.75)
        return {7.0, {7.3, 0.6, 3.1}, {6.5, 0.55, 3.0}, {5.7, 0.51, 2.85}};
    if (speedIps <= 7.5)
        return {8.5, {6.8, 0.45, 2.9}, {6.0, 0.4, 2.8}, {5.2, 0.36, 2.65}};
    if (speedIps >= 30.0)
        return {13.0, {5.0, 0.27, 2.1}, {4.2, 0.22, 2.0}, {3.4, 0.18, 1.85}};
    return {9.5, {5.8, 0.35, 2.5}, {5.0, 0.3, 2.4}, {4.2, 0.26, 2.25}};
}

struct LossModel
{
    double velocity;  // m/s
    double coating;   // m
    double spacing;   // m
    double gap;       // m
    double maxLiftDb; // what the playback equaliser can make up
    double familyWeight;
    double tiltDb;
    double tiltReferenceHz;
};

/** The loss at f that an equaliser limited to maxLiftDb cannot make up (soft 4 dB knee), plus
    the character tilt. */
double residualLossDb (const LossModel& m, double frequencyHz) noexcept
{
    // Wavenumber in radians per metre; at 15 ips (0.381 m/s) and 16 kHz it is about 2.64e5.
    const double k = 2.0 * pi * frequencyHz / m.velocity;

    const double halfGap = k * m.gap / 2.0;
    // The gap's sinc loss, taken as 1 near zero frequency to avoid 0/0.
    const double gapFactor = std::abs (halfGap) < 1e-9 ? 1.0 : std::abs (std::sin (halfGap) / halfGap);
    const double spacingFactor = std::exp (-k * m.spacing);
    const double kd = k * m.coating;
    // The thickness loss tends to 1 as kd goes to 0, so small kd is set to 1 directly.
    const double thicknessFactor = std::abs (kd) < 1e-9 ? 1.0 : (1.0 - std::exp (-kd)) / kd;
    const double p = gapFactor * spacingFactor * thicknessFactor;

    // A response below 1e-6 (more than 120 dB down) is treated as a 120 dB loss with the full lift
    // applied.
    double w = silentLossDb;
    double x = m.maxLiftDb;
    if (p > 1e-6)
    {
        w = -20.0 * std::log10 (p);
        x = std::min (m.maxLiftDb, w);
    }

    // The soft knee turns the lift into a residual. When the loss w is at most maxLiftDb, x = w
    // and the residual is -4 ln(1 + e^((w - max) / 4)), which is about -2.77 dB at w = max and
    // near 0 far below it. Far above the limit, it approaches -(w - max).
    const double uncorrected = x -
                               kneeWidthDb * std::log (std::exp ((x - m.maxLiftDb) / kneeWidthDb) +
                                                       std::exp ((x - w) / kneeWidthDb)) -
                               w;
    // The tilt grows as (f / ref)^1.1 up to the reference frequency and stays flat above it.
    return uncorrected * m.familyWeight +
           std::pow (std::min (frequencyHz / m.tiltReferenceHz, 1.0), 1.1) * m.tiltDb;
}

} // namespace

void configureSpeedEq (SpeedEq& eq,
                       CharacterMode characterMode,
                       double sampleRate,
                       double speedIps,
                       double characterValue) noexcept
{
    eq.emphasisShelf1.active = false;
    eq.emphasisShelf2.active = false;
    eq.lossShelf1.active = false;
    eq.lossShelf2.active = false;

    // Nothing can be designed without a positive rate; NaN coefficients must never run.
    if (!(sampleRate > 0.0))
        return;

    const double fs = sampleRate;

    const EmphasisGains emphasis = emphasisFor (speedIps);
    // Corners are capped at 0.49 fs to stay below Nyquist; at 22.05 kHz the second corner becomes
    // about 10.8 kHz instead of 12 kHz.
    eq.emphasisShelf1 =
        designHighShelf (std::min (emphasisNyquistShare * fs, emphasis1MaxHz), emphasis.shelf1Db, fs);
    eq.emphasisShelf2 =
        designHighShelf (std::min (emphasisNyquistShare * fs, emphasis2MaxHz), emphasis.shelf2Db, fs);

    const LossClass lossClass = lossClassFor (speedIps);
    HeadGeometry geometry = lossClass.balanced;
    double familyWeight = 1.0;
    if (characterMode == characterModes::vintage)
    {
        geometry = lossClass.vintage;
        familyWeight = 1.06;
    }
    else if (characterMode == characterModes::modern)
    {
        geometry = lossClass.modern;
        familyWeight = 0.94;
    }

    // c is 0 at character 100. At 150, c = 0.5 and the tilt is -0.8 dB; at 50, c = -0.5 and the
    // tilt is +0.6 dB.
    const double c = (characterValue - 100.0) / 100.0;

    LossModel model;
    // Speeds at or below 1 ips, and NaN, use the velocity of 1 ips, which keeps k finite.
    model.velocity = speedIps > 1.0 ? speedIps * metresPerInch : metresPerInch;
    model.coating = geometry.coating * metresPerMicrometre;
    model.spacing = geometry.spacing * metresPerMicrometre;
    model.gap = geometry.gap * metresPerMicrometre;
    model.maxLiftDb = lossClass.maxLiftDb;
    model.familyWeight = familyWeight;
    model.tiltDb = c >= 0.0 ? -1.6 * c : -1.2 * c;
    model.tiltReferenceHz = std::min (lossNyquistShare * fs, tiltReferenceMaxHz);

    // At 44.1 kHz, 0.45 fs = 19845 Hz is capped to 16 kHz, so fLow is 8 kHz; at 32 kHz the corner
    // is 14.4 kHz and fLow is 7.2 kHz.
    const double fLoss = lossNyquistShare * fs < lossCornerMaxHz ? lossNyquistShare * fs : lossCornerMaxHz;
    const double fLow = fLoss / 2.0;

    const double lowLossDb = residualLossDb (model, fLow);
    const double highLossDb = residualLossDb (model, fLoss);

    // A non-finite loss (a NaN setting) keeps its slot inactive rather than running NaN.
    if (lowLossDb != 0.0 && std::isfinite (lowLossDb))
        eq.lossShelf1 = designHighShelf (fLow, lowLossDb, fs);
    // The second shelf carries only the difference, so well above fLoss the two gains add up to
    // highLossDb. A zero difference leaves the slot inactive instead of running a unity section.
    if (highLossDb - lowLossDb != 0.0 && std::isfinite (highLossDb - lowLossDb))
        eq.lossShelf2 = designHighShelf (fLoss, highLossDb - lowLossDb, fs);
}

} // namespace vantorel::dsp
