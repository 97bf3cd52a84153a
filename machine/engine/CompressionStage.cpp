/*
 * Compresses the part of the signal above a 200 Hz one-pole split, with one detector and gain
 * shared by up to two channels, then brings the level back with a make-up gain that follows input
 * versus output energy. setSpeed must come before setAmount, because the exponent uses the speed
 * factor; setSpeed also sets every rate-dependent coefficient. process works through the buffer in
 * 64-sample pieces and runs detect, computeGains and applyGains in turn on one Piece. Filter,
 * envelope and energy states carry over between pieces and between calls.
 */
#include "machine/engine/CompressionStage.h"

#include "machine/engine/common/TapeSpeedClass.h"

#include <algorithm>
#include <cmath>

namespace vantorel::machine
{

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double bandSplitHz = 200.0;
constexpr double fastAttackSec = 0.012;
constexpr double fastReleaseSec = 0.06;
constexpr double slowAttackSec = 0.06;
constexpr double slowReleaseSec = 0.28;
constexpr double energySec = 0.2;
constexpr double driveRangeDb = 12.0;
constexpr double activeAmountLimit = 1e-4;
constexpr double minEnvelope = 1e-9;
constexpr double minEnergy = 1e-12;
constexpr double maxMakeupGain = 2.0;
constexpr int maxLinkedChannels = 2;

struct SpeedTiming
{
    double speedFactor;
    double timeScale;
};
} // namespace

void CompressionStage::setSpeed (double fs, double speedIps) noexcept
{
    // One {speedFactor, timeScale} pair per speed class, in the order bySpeedClass takes them; a
    // factor above 1 deepens the curve in setAmount, and a timeScale above 1 lengthens only the
    // slow envelope.
    const auto t = bySpeedClass<SpeedTiming> (tapeSpeedClassOf (speedIps), {1.16, 1.3}, {1.08, 1.22},
                                              {0.86, 0.86}, {1.0, 1.0});
    speedFactor = t.speedFactor;
    timeScale = t.timeScale;
    sampleRate = fs;
    // One-pole lowpass coefficient: at 48 kHz, exp(-2π·200/48000) ≈ 0.974.
    bandSplitCoeff = std::exp (-twoPi * bandSplitHz / fs);
    // Each smoother covers about 63% of a step in its time: at 48 kHz the 12 ms fast attack gives
    // exp(-1/576) ≈ 0.99826.
    fastAttack = std::exp (-1.0 / (fastAttackSec * fs));
    fastRelease = std::exp (-1.0 / (fastReleaseSec * fs));
    slowAttack = std::exp (-1.0 / (slowAttackSec * fs * timeScale));
    slowRelease = std::exp (-1.0 / (slowReleaseSec * fs * timeScale));
    energyCoeff = std::exp (-1.0 / (energySec * fs));
}

void CompressionStage::setAmount (double compression, double drive) noexcept
{
    amount = std::clamp (compression, 0.0, 1.0);
    // Example: amount 1, drive of 12 dB or more and speedFactor 1 give 1 - 1/2.9 ≈ 0.655; amount 0
    // gives 0, a flat curve.
    exponent =
        1.0 - 1.0 / (amount * (1.5 + 0.4 * std::clamp (drive / driveRangeDb, 0.0, 1.0)) * speedFactor + 1.0);
    // The lowest gain the curve may apply: -3 dB (about 0.708) at amount 0, down to -10 dB (about
    // 0.316) at amount 1.
    gainFloor = std::pow (10.0, -(7.0 * amount + 3.0) / 20.0);
}

void CompressionStage::resetState() noexcept
{
    lowState[0] = lowState[1] = 0.0;
    fastEnv = slowEnv = 0.0;
    inEnergy = outEnergy = 0.0;
    makeupGain = 1.0;
}

double CompressionStage::stateSum() const noexcept
{
    return lowState[0] + lowState[1] + fastEnv + slowEnv + inEnergy + outEnergy + makeupGain;
}

void CompressionStage::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    const int linked = std::min (numChannels, maxLinkedChannels);

    // With no channels, the buffer and every state are left as they are.
    if (linked < 1)
        return;

    // Stage by stage over short pieces (detector, gain, make-up), so that one sample's pow and
    // square roots need not wait for the previous sample's.
    for (int offset = 0; offset < numSamples; offset += pieceSamples)
    {
        // The last piece may be short: 100 samples run as 64, then 36.
        const int count = std::min (pieceSamples, numSamples - offset);
        // Left uninitialised, about 4 KB on the stack; only the first count entries of the linked
        // channels are written and then read.
        Piece piece;
        detect (channels, linked, offset, count, piece);
        computeGains (count, piece);
        applyGains (channels, linked, offset, count, piece);
    }
}

void CompressionStage::detect (
    float* const* channels, int linked, int offset, int count, Piece& piece) noexcept
{
    // The states and coefficients in locals: the stores to piece could otherwise be taken to
    // change them, and every sample would wait for them to come back from memory.
    const double split = bandSplitCoeff, splitGain = 1.0 - bandSplitCoeff;
    const double attackFast = fastAttack, releaseFast = fastRelease, attackSlow = slowAttack,
                 releaseSlow = slowRelease;
    // Always two entries; with one linked channel the second state is copied back unchanged.
    double low[maxLinkedChannels] = {lowState[0], lowState[1]};
    double fast = fastEnv, slow = slowEnv;

    for (int i = 0; i < count; ++i)
    {
        double inSum = 0.0, highSum = 0.0;

        for (int c = 0; c < linked; ++c)
        {
            const double x = channels[c][offset + i];
            low[c] = split * low[c] + splitGain * x;
            // The high band is the exact complement of the low band, so the low band plus the high
            // band gives x again when the gain is 1.
            const double high = x - low[c];
            piece.low[c][i] = low[c];
            piece.high[c][i] = high;
            inSum += x * x;
            highSum += high * high;
        }

        // RMS of the linked high bands, so a stereo pair drives one shared envelope.
        const double detector = std::sqrt (highSum / linked);

        const double kFast = detector > fast ? attackFast : releaseFast;
        fast = fast * kFast + (1.0 - kFast) * detector;
        // The slow envelope follows the fast one rather than the detector, so it lags behind on
        // rises.
        const double kSlow = fast > slow ? attackSlow : releaseSlow;
        slow = slow * kSlow + (1.0 - kSlow) * fast;

        piece.inSum[i] = inSum;
        piece.fastEnv[i] = fast;
        piece.slowEnv[i] = slow;
    }

    lowState[0] = low[0];
    lowState[1] = low[1];
    fastEnv = fast;
    slowEnv = slow;
}

void CompressionStage::computeGains (int count, Piece& piece) const noexcept
{
    const bool compressing = amount > activeAmountLimit;

    for (int i = 0; i < count; ++i)
    {
        const double fast = piece.fastEnv[i];
        const double slow = piece.slowEnv[i];
        double gain = 1.0;

        // Gain drops only while the fast envelope is above the slow one. Example: fast at twice
        // slow with exponent 0.655 gives 0.5^0.3275 ≈ 0.797, clamped between gainFloor and 1.
        if (compressing && fast > slow && fast > minEnvelope)
            gain = std::max (std::min (std::pow (slow / fast, 0.5 * exponent), 1.0), gainFloor);

        piece.gain[i] = gain;
    }
}

void CompressionStage::applyGains (
    float* const* channels, int linked, int offset, int count, const Piece& piece) noexcept
{
    const bool compressing = amount > activeAmountLimit;
    const double coeff = energyCoeff, gain = 1.0 - energyCoeff;
    double in = inEnergy, out = outEnergy, makeup = makeupGain;

    for (int i = 0; i < count; ++i)
    {
        // The make-up gain applied here is the one from before this sample.
        double outSum = 0.0;

        for (int c = 0; c < linked; ++c)
        {
            // Only the high band is scaled; the low band passes through, and this sum before
            // make-up feeds the output energy.
            const double y = piece.low[c][i] + piece.gain[i] * piece.high[c][i];
            outSum += y * y;
            channels[c][offset + i] = static_cast<float> (y * makeup);
        }

        in = coeff * in + gain * piece.inSum[i];
        // Both energies are smoothed over 200 ms, so the make-up follows level changes slowly.
        out = coeff * out + gain * outSum;

        double target = 1.0;

        // The target is the RMS ratio of input to output, capped at 2 (about +6 dB); it returns to
        // 1 when compression is off or when either energy is near silence.
        if (compressing && out > minEnergy && in > minEnergy)
            target = std::min (std::sqrt (in / out), maxMakeupGain);

        // The make-up is smoothed with the same coefficient, so it trails its target.
        makeup = coeff * makeup + gain * target;
    }

    inEnergy = in;
    outEnergy = out;
    makeupGain = makeup;
}

} // namespace vantorel::machine
