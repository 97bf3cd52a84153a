#include "VoicingChannel.h"

#include "WindowedSinc.h"

#include <algorithm>
#include <cmath>

namespace vantorel::machine
{

namespace
{
constexpr double bodyEnvThreshold = 0.07;
constexpr double bodyEnvRange = 0.32;
constexpr double bodyDampExponent = 1.18;
constexpr double harmonicClamp = 1.6;
constexpr double bandEnvThreshold = 0.05;
constexpr double bandEnvRange = 0.34;
constexpr double bandSoftnessExponent = 1.25;
constexpr double minBandNorm = 1e-12;
constexpr double softGateFastToSlow = 1.4;
constexpr double softGateRange = 0.15;
constexpr double minSincWeightSum = 1e-12;

// env <- (1 - k) v + k env, with the attack coefficient while v exceeds the envelope.
inline void follow (double& env, double v, double attack, double release) noexcept
{
    const double k = v > env ? attack : release;
    env = (1.0 - k) * v + k * env;
}

inline double onePole (double& state, double x, double coeff) noexcept
{
    state = (1.0 - coeff) * x + coeff * state;
    return state;
}

inline double toFloat (double x) noexcept
{
    return static_cast<double> (static_cast<float> (x));
}

// pow for a base clamped to [0, 1]: the ends, where the followers rest, skip the library call
// and give the same values it would.
inline double clampedPow (double base, double exponent) noexcept
{
    if (base <= 0.0)
        return 0.0;

    if (base >= 1.0)
        return 1.0;

    return std::pow (base, exponent);
}
} // namespace

double VoicingChannel::readComb (std::uint64_t k) const noexcept
{
    // Slots of sample numbers before the last reset are still zero (the reset clears the ring
    // and reads reach back no further than 60 samples), and taps after the newest sample carry
    // no value weight, so the ring is read without range tests.
    const auto& taps = headBump.combTaps;
    const std::uint64_t first = k + static_cast<std::uint64_t> (static_cast<std::int64_t> (taps.firstOffset));
    double value = 0.0;

    for (int t = 0; t < windowedSinc::numTaps; ++t)
        value +=
            taps.valueWeights[static_cast<std::size_t> (t)] *
            static_cast<double> (history[static_cast<std::size_t> (first + static_cast<std::uint64_t> (t)) &
                                         (historySize - 1)]);

    if (std::abs (taps.weightSum) > minSincWeightSum)
        return toFloat (value / taps.weightSum);

    const auto newest = static_cast<std::int64_t> (k);
    const auto nearest = std::clamp (newest + taps.nearestOffset, std::int64_t{0}, newest);
    return static_cast<double> (history[static_cast<std::size_t> (nearest) & (historySize - 1)]);
}

void VoicingChannel::process (const float* input, float* output, int numSamples) noexcept
{
    auto& hb = headBump;

    for (int i = 0; i < numSamples; ++i)
    {
        const double x = input[i];

        // Record voicing, high part: treble damped by its own envelope.
        onePole (inputLp, x, inputLpCoeff);
        const double d = std::max (std::abs (x - inputLp) * hfDetectGain, std::abs (x));
        follow (hfEnv, d, hfEnvAttack, hfEnvRelease);
        const double y1 =
            toFloat (inputLp + (x - inputLp) / (1.0 + hfDamp * std::pow (hfEnv, hfDampExponent)));

        // Record voicing, body.
        onePole (bodyLpA, y1, bodyLpACoeff);
        onePole (bodyLpB, y1, bodyLpBCoeff);
        follow (bodyEnv, std::abs (bodyLpB), bodyEnvAttack, bodyEnvRelease);
        const double beta = std::clamp ((bodyEnv - bodyEnvThreshold) / bodyEnvRange, 0.0, 1.0);
        const double y2 =
            toFloat (bodyLpA + (y1 - bodyLpA) / (1.0 + bodyDamp * clampedPow (beta, bodyDampExponent)));

        // Harmonics from the band below the harmonic cut.
        onePole (harmLp1, y2, harmLpCoeff);
        onePole (harmLp2, harmLp1, harmLpCoeff);
        const double s = harmLp2;
        onePole (harmAbsEnv, std::abs (s), absEnvCoeff);
        onePole (harmMeanSquare, s * s, meanSquareCoeff);
        const double sc = std::clamp (s, -harmonicClamp, harmonicClamp);
        const double sc2 = sc * sc;
        const double sc3 = sc2 * sc;
        const double y3 = toFloat (
            y2 + harmonicAmount * ((sc2 - harmMeanSquare) * evenWeight +
                                   (1.0 + oddEnvBoost * std::min (harmAbsEnv, 1.0)) * oddWeight * sc3));

        const double y4 = presenceActive ? toFloat (runDirectFormOne (presenceShelf, presenceState, y3)) : y3;

        // Head-bump equaliser.
        double y5 = runDirectFormOne (hb.headHighPass, hb.headHighPassState, y4);
        y5 = runDirectFormOne (hb.headBump, hb.headBumpState, y5);
        y5 = runDirectFormOne (hb.headDip1, hb.headDip1State, y5);
        y5 = runDirectFormOne (hb.headBump2, hb.headBump2State, y5);
        y5 = runDirectFormOne (hb.headDip2, hb.headDip2State, y5);
        y5 = runDirectFormOne (hb.headAllPass, hb.headAllPassState, y5);

        // Comb of the head contour on the low band.
        const double h = toFloat (runDirectFormOne (hb.combLp, hb.combLpState, y5));
        const std::uint64_t k = historyClock + static_cast<std::uint64_t> (i);
        history[static_cast<std::size_t> (k) & (historySize - 1)] = static_cast<float> (h);
        const double delayed = readComb (k);
        const double y6 = y5 + hb.combGain * (delayed - h);

        // Band saturation of the bump region.
        const double lo = runDirectFormOne (hb.bandLpLow, hb.bandLpLowState, y6);
        const double hi = runDirectFormOne (hb.bandLpHigh, hb.bandLpHighState, y6);
        const double band = hi - lo;
        follow (hb.bandEnv, std::max (0.2 * std::abs (y6 - hi), std::abs (band)), hb.bandEnvAttack,
                hb.bandEnvRelease);
        const double m = std::clamp ((hb.bandEnv - bandEnvThreshold) / bandEnvRange, 0.0, 1.0);
        const double bias = 0.055 * m;
        const double f = (1.0 + 0.85 * m) * hb.bandDrive;

        // While the envelope rests below its threshold (m = 0) the drive is constant and the
        // bias vanishes: one tanh instead of four, with the same values.
        if (f != bandTanhDrive)
        {
            bandTanhDrive = f;
            bandTanhOfDrive = std::tanh (f);
        }

        const double norm = std::max (bandTanhOfDrive, minBandNorm);
        const double shaped = std::tanh (f * band);
        const double biased = bias == 0.0 ? shaped : std::tanh (f * (band + bias));
        const double biasOffset = bias == 0.0 ? 0.0 : std::tanh (f * bias);
        const double sat = (0.22 * (biased - biasOffset) / norm + 0.78 * shaped / norm) /
                           (1.0 + hb.bandSoftness * clampedPow (m, bandSoftnessExponent));
        const double y7 = toFloat (y6 + hb.bandMix * (sat - band) +
                                   hb.bandBloom * band * std::max (4.0 * m * (1.0 - m), 0.0));

        // Transient softener: low-passes where a fast envelope jumps above the slow one.
        onePole (softDetectLp, y7, softDetectCoeff);
        const double e = std::abs (y7 - softDetectLp);
        softFastEnv = softFastCoeff * softFastEnv + (1.0 - softFastCoeff) * e;
        softSlowEnv = softSlowCoeff * softSlowEnv + (1.0 - softSlowCoeff) * e;
        const double gate =
            std::clamp ((softFastEnv - softGateFastToSlow * softSlowEnv) / softGateRange, 0.0, 1.0);
        onePole (softLp, y7, softLpCoeff);

        output[i] = static_cast<float> (y7 + gate * softAmount * (softLp - y7));
    }

    historyClock += static_cast<std::uint64_t> (numSamples);
}

} // namespace vantorel::machine
