#include "Ramps.h"

#include <algorithm>

namespace vantorel
{

void flushNonFinite (juce::AudioBuffer<float>& buffer, int channels, int n) noexcept
{
    constexpr auto largestFinite = std::numeric_limits<float>::max();

    for (int c = 0; c < channels; ++c)
    {
        auto* samples = buffer.getWritePointer (c);

        // A select, not a branch, so that the loop vectorises: the chain runs it three times a chunk.
        for (int i = 0; i < n; ++i)
            samples[i] = std::abs (samples[i]) <= largestFinite ? samples[i] : 0.0f;
    }
}

bool flushNonFiniteAndBound (juce::AudioBuffer<float>& buffer, int channels, int n, float limit) noexcept
{
    constexpr auto largestFinite = std::numeric_limits<float>::max();
    int changed = 0;

    for (int c = 0; c < channels; ++c)
    {
        auto* samples = buffer.getWritePointer (c);

        // Selects, not branches, so that the loop vectorises (a NaN leaves min and max as NaN, and
        // the test then takes it to zero).
        for (int i = 0; i < n; ++i)
        {
            const auto held = std::min (std::max (samples[i], -limit), limit);
            changed |= ! (std::abs (samples[i]) <= limit);
            samples[i] = std::abs (samples[i]) <= largestFinite ? held : 0.0f;
        }
    }

    return changed != 0;
}

void applyBypassCrossfade (juce::AudioBuffer<float>& processed,
                           const juce::AudioBuffer<float>& dry,
                           int channels,
                           int n,
                           juce::SmoothedValue<float>& wetMix) noexcept
{
    flushNonFinite (processed, channels, n);

    if (! wetMix.isSmoothing() && wetMix.getCurrentValue() == 1.0f)
        return; // fully processed: x = 1 x + 0 dry

    crossfadeAlongRamp (processed, dry, channels, n, wetMix);
}

void crossfadeAlongRamp (juce::AudioBuffer<float>& into,
                         const juce::AudioBuffer<float>& from,
                         int channels,
                         int n,
                         juce::SmoothedValue<float>& ramp) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        auto channelRamp = ramp;
        auto* out = into.getWritePointer (c);
        const auto* source = from.getReadPointer (c);

        for (int i = 0; i < n; ++i)
        {
            const auto m = smoothstep (channelRamp.getNextValue());
            out[i] = m * out[i] + (1.0f - m) * source[i];
        }
    }

    ramp.skip (n);
}

} // namespace vantorel
