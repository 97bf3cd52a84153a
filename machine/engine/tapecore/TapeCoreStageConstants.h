#pragma once

#include "machine/engine/tapecore/magnetisation/HysteresisStep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// The tape core's processing constants and the small helpers its single-channel and paired
// paths share.
namespace vantorel::machine::tapecore
{
// Record saturator
constexpr double maxSaturatorLevel = 2.0;
constexpr double compressionThreshold = 0.08;
constexpr double compressionRange = 0.45;
constexpr double maxCompression = 0.8;
constexpr double minOperatingPoint = 0.2;
constexpr double minCurveSlope = 1e-9;
constexpr double flatCurveInverseSlope = 999999999.9999999;
constexpr double nearEqualCurveInputs = 1e-5;
constexpr double kneeStart = -0.030000000000000027;
constexpr double kneeCentre = 0.72;
constexpr double kneeSharpness = 16.0;
// Beyond this exp() overflows; softplus(t) there is t to double precision.
constexpr double softplusLinearAbove = 700.0;

// Magnetisation stage
constexpr double toneLevelCeiling = 2.0;
constexpr double levelCeiling = 2.5;
constexpr double modulationLevelScale = 1.85;
constexpr double minFieldChange = 1e-14;
constexpr double biasRatioGuard = 1e-12;
constexpr double minBiasDominance = 1e-9;
constexpr double minPhasorLength = 1e-18;
constexpr double toneThreshold = 0.045;
constexpr double toneRange = 0.3;
constexpr double levelCompThreshold = 0.075;
constexpr double levelCompRange = 0.58;

// Drift noises: rates in cycles per second, seeds mixed per noise.
constexpr double gainNoiseRateA = 0.012;
constexpr double gainNoiseRateB = 0.055;
constexpr double biasNoiseRateC = 0.009;
constexpr double biasNoiseRateD = 0.041;
constexpr std::uint32_t noiseSaltB = 0x68bc21ebu;
constexpr std::uint32_t noiseSaltC = 0xb5297a4du;
constexpr std::uint32_t noiseSaltD = 0x1b56c4e9u;
constexpr double secondaryNoiseWeight = 0.35;

// States below this are flushed to zero once per sample: a decaying one-pole otherwise ends up
// stuck on a denormal forever, which stalls processors running without flush-to-zero. The
// product of two flushed-size values is still a normal double.
constexpr double stateFlushThreshold = 1e-150;

inline void flushTiny (double& v) noexcept
{
    if (std::abs (v) < stateFlushThreshold)
        v = 0.0;
}

inline double follow (double state, double v, double attack, double release) noexcept
{
    const double c = v > state ? attack : release;
    return (1.0 - c) * v + c * state;
}

/** log(1 + e^t) without overflow: the plain formula wherever exp(t) is finite. */
inline double softplus (double t) noexcept
{
    if (t > softplusLinearAbove)
        return t + std::log1p (std::exp (-t));
    return std::log (1.0 + std::exp (t));
}

/** The bias dominance's weights for a character value: below 100 it holds back part of the
    magnetisation's motion, more the lower the character. */
struct BiasHold
{
    bool active;
    double threshold, weight;
};

inline BiasHold biasHoldFor (double characterValue) noexcept
{
    double V = (100.0 - characterValue) / 100.0;
    bool active = false;
    if (V > 0.0)
    {
        V = std::min (V, 1.0);
        active = V > minBiasDominance;
    }
    return {active, 0.06 * V + 0.06, 0.35 * V};
}

/** The bias dominance: below a character of 100 part of the magnetisation's motion from M0 to M
    is held back while the signal h is small against the bias (weights from the character). */
inline double holdBackByBias (
    double M, double M0, double Ms, double h, double bias, double threshold, double weight) noexcept
{
    const double absH = std::abs (h);
    const double biasMagnitude = std::max (std::abs (bias), biasRatioGuard);
    // ratio = |h| / biasMagnitude; far above the threshold it cannot fall below it.
    if (absH <= threshold * biasMagnitude * hysteresis::quotientMargin)
    {
        const double ratio = absH / biasMagnitude;
        if (ratio < threshold)
        {
            const double share = 1.0 - ratio / threshold;
            const double w2 = weight * (share * share);
            if (w2 > 0.0)
                return std::clamp (M0 + (M - M0) * (1.0 - w2), -Ms, Ms);
        }
    }
    return M;
}

} // namespace vantorel::machine::tapecore
