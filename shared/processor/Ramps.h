#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <limits>

namespace vantorel
{

/** Every product's bypass crossfade and input and output gain ramps. */
constexpr double bypassRampSeconds = 0.025;
constexpr double gainRampSeconds = 0.035;

/** A switch parameter's raw value counts as on from here. */
constexpr float switchOnAt = 0.5f;

/** A gain in dB as a factor (JUCE's conversion: 0 at or below -100 dB). */
inline float gainOf (float decibels) noexcept
{
    return juce::Decibels::decibelsToGain (decibels);
}

/** Steps of a ramp of the given length: floor(seconds x rate), 0 for a rate that is not a
    positive finite number. */
inline int rampLengthSamples (double seconds, double sampleRate) noexcept
{
    const auto steps = std::floor (seconds * sampleRate);

    if (! (steps > 0.0) || ! std::isfinite (steps))
        return 0;

    return steps >= static_cast<double> (std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                         : static_cast<int> (steps);
}

/** Equality within a relative epsilon (or the smallest normal as an absolute floor); non-finite
    values compare exactly. */
template <typename Type>
bool nearlyEqual (Type a, Type b) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<Type>::min()
        || difference <= std::numeric_limits<Type>::epsilon() * std::max (std::abs (a), std::abs (b));
}

/** Starts a ramp toward a new target unless the target is already (nearly) that value, so that
    rounding noise in a recomputed target does not restart a running ramp. */
template <typename Type, typename Smoothing>
void setRampTarget (juce::SmoothedValue<Type, Smoothing>& ramp, Type target) noexcept
{
    if (! nearlyEqual (ramp.getTargetValue(), target))
        ramp.setTargetValue (target);
}

/** Settles a ramp at a value with no ramp pending. */
template <typename Type, typename Smoothing>
void settleRamp (juce::SmoothedValue<Type, Smoothing>& ramp, Type value) noexcept
{
    ramp.setCurrentAndTargetValue (value);
}

/** The crossfade shape applied to a linear ramp position s in [0, 1]. */
inline float smoothstep (float s) noexcept
{
    return s * s * (3.0f - 2.0f * s);
}

/** Multiplies channels [0, channels) of the first n samples by a ramp; every channel receives
    the same per-sample values, then the ramp advances once by n. */
template <typename Smoothing>
void applyGainRamp (juce::AudioBuffer<float>& buffer,
                    int channels,
                    int n,
                    juce::SmoothedValue<float, Smoothing>& ramp) noexcept
{
    if (! ramp.isSmoothing())
    {
        const auto gain = ramp.getTargetValue();

        if (gain != 1.0f)
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), gain, n);

        return;
    }

    for (int c = 0; c < channels; ++c)
    {
        auto channelRamp = ramp;
        auto* samples = buffer.getWritePointer (c);

        for (int i = 0; i < n; ++i)
            samples[i] *= channelRamp.getNextValue();
    }

    ramp.skip (n);
}

/** Replaces every infinity and NaN in channels [0, channels) with zero. */
void flushNonFinite (juce::AudioBuffer<float>& buffer, int channels, int n) noexcept;

/** As flushNonFinite, and holds every other sample in channels [0, channels) within
    [-limit, limit]. Returns whether it changed any sample. */
bool flushNonFiniteAndBound (juce::AudioBuffer<float>& buffer, int channels, int n, float limit) noexcept;

/** Crossfades channels [0, channels) of the first n samples along a ramp, in place in `into`:
    what `into` holds at ramp value 1, what `from` holds at 0, a smoothstep between. Every channel
    receives the same per-sample values, then the ramp advances once by n. */
void crossfadeAlongRamp (juce::AudioBuffer<float>& into,
                         const juce::AudioBuffer<float>& from,
                         int channels,
                         int n,
                         juce::SmoothedValue<float>& ramp) noexcept;

/** The bypass crossfade: moves channels [0, channels) from the processed signal (wetMix 1) to
    the dry signal (wetMix 0) along a smoothstep. Non-finite processed samples count as silence,
    so that they never wipe out the dry signal while it is faded in. */
void applyBypassCrossfade (juce::AudioBuffer<float>& processed,
                           const juce::AudioBuffer<float>& dry,
                           int channels,
                           int n,
                           juce::SmoothedValue<float>& wetMix) noexcept;

} // namespace vantorel
