/*
 * Tracks smoothed mean-square energies of the dry and processed chunks and, when enabled, ramps a
 * multiplicative gain on the processed signal toward sqrt(dry / wet), clamped to ±18 dB. prepare
 * must run before process so that the ramp length and the energy step use the sample rate.
 * holdEnergiesFor freezes both energies for a span of samples while the gain keeps ramping toward
 * the target they give.
 */
#include "LevelMatch.h"

#include "Ramps.h"

namespace vantorel
{
namespace
{
constexpr double rampSeconds = 0.08;
constexpr double energyTimeConstantSeconds = 0.4;
constexpr double silenceEnergy = 1e-6;
constexpr double minimumGain = 0.12589254117941673; // -18 dB
constexpr double maximumGain = 7.943282347242816; // +18 dB
constexpr float smallestTarget = 0.0001f; // a multiplicative ramp can never reach zero

double meanSquare (const juce::AudioBuffer<float>& buffer, int channels, int n) noexcept
{
    double sum = 0.0;

    for (int c = 0; c < channels; ++c)
    {
        const auto* samples = buffer.getReadPointer (c);

        for (int i = 0; i < n; ++i)
            sum += static_cast<double> (samples[i]) * static_cast<double> (samples[i]);
    }

    // A NaN or infinity from the sums reads as silence instead of poisoning the energies.
    const auto mean = sum / (static_cast<double> (juce::jmax (channels, 1)) * n);
    return std::isfinite (mean) ? mean : 0.0;
}
} // namespace

void LevelMatch::prepare (double sampleRate) noexcept
{
    preparedSampleRate = sampleRate;
    levelMatchGain.reset (rampLengthSamples (rampSeconds, sampleRate));
    reset();
}

void LevelMatch::reset() noexcept
{
    settleRamp (levelMatchGain, 1.0f);
    dryEnergy = 0.0;
    wetEnergy = 0.0;
    heldSamplesLeft = 0;
}

void LevelMatch::holdEnergiesFor (int samples) noexcept
{
    heldSamplesLeft = juce::jmax (heldSamplesLeft, samples);
}

void LevelMatch::process (juce::AudioBuffer<float>& processed,
                          const juce::AudioBuffer<float>& dry,
                          int channels,
                          int n,
                          bool enabled) noexcept
{
    if (n <= 0)
        return;

    if (heldSamplesLeft > 0)
    {
        heldSamplesLeft = juce::jmax (0, heldSamplesLeft - n);
    }
    else
    {
        const auto dryMean = meanSquare (dry, channels, n);
        const auto wetMean = meanSquare (processed, channels, n);

        const auto dt = preparedSampleRate > 1.0 ? n / preparedSampleRate : static_cast<double> (n);
        // One-pole step scaled to the chunk's duration: a 512-sample chunk at 48 kHz lasts about
        // 10.7 ms, so a is about 1 - exp(-0.0267), or 0.026.
        const auto a = 1.0 - std::exp (-dt / energyTimeConstantSeconds);
        dryEnergy += (dryMean - dryEnergy) * a;
        wetEnergy += (wetMean - wetEnergy) * a;
    }

    auto target = 1.0f;

    if (enabled)
    {
        // Starting from the current target means that while either energy is near silence the gain
        // stays where it was rather than jumping.
        target = levelMatchGain.getTargetValue();

        if (dryEnergy > silenceEnergy && wetEnergy > silenceEnergy)
            target = static_cast<float> (juce::jlimit (minimumGain, maximumGain, std::sqrt (dryEnergy / wetEnergy)));

        target = juce::jmax (target, smallestTarget);
    }

    setRampTarget (levelMatchGain, target);
    applyGainRamp (processed, channels, n, levelMatchGain);
}

} // namespace vantorel
