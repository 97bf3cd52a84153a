/*
 * Provides the shared start and end of a chunk's processing as free functions. beginChunk clears
 * output-only channels, flushes non-finite samples, aims the bypass crossfade, feeds the dry delay
 * and returns how many channels to process. feedInputMeters and endChunk then take that same
 * channel count, and endChunk crossfades toward the dry copy that beginChunk stored, so it must
 * follow it on the same chunk.
 */
#include "ChunkSteps.h"

#include "Ramps.h"

namespace vantorel
{

int beginChunk (juce::AudioBuffer<float>& chunk,
                int totalInputChannels,
                bool hasEngine,
                int preparedChannels,
                DryDelay& dryDelay,
                juce::SmoothedValue<float>& wetMix,
                bool bypassed) noexcept
{
    const auto n = chunk.getNumSamples();
    const auto inputChannelCount = juce::jmin (chunk.getNumChannels(), totalInputChannels);

    // Channels past the input count carry no input, so they start silent.
    for (int c = inputChannelCount; c < chunk.getNumChannels(); ++c)
        chunk.clear (c, 0, n);

    if (! hasEngine || n == 0 || inputChannelCount == 0)
    {
        // Without an engine the input passes unprocessed, but never as NaN or infinity.
        flushNonFinite (chunk, inputChannelCount, n);
        return 0;
    }

    // Processing is bounded by both the prepared channels and the channels the dry delay holds, so
    // the crossfade in endChunk always has a dry channel to read.
    const auto channelCount = juce::jmin (inputChannelCount, preparedChannels, dryDelay.getNumChannels());

    setRampTarget (wetMix, bypassed ? 0.0f : 1.0f);
    flushNonFinite (chunk, channelCount, n);
    dryDelay.process (chunk, channelCount, n);
    return channelCount;
}

void feedInputMeters (MeterFeed& meters, const juce::AudioBuffer<float>& chunk, int channels, int n) noexcept
{
    accumulatePeak (meters.inPeak, chunk, channels, n);
    accumulatePower (meters.inSumSq, meters.inCount, chunk, channels, n);
}

void endChunk (juce::AudioBuffer<float>& chunk,
               int channels,
               const DryDelay& dryDelay,
               juce::SmoothedValue<float>& wetMix,
               MeterFeed& meters) noexcept
{
    const auto n = chunk.getNumSamples();
    applyBypassCrossfade (chunk, dryDelay.getDryBuffer(), channels, n, wetMix);
    flushNonFinite (chunk, channels, n);
    accumulatePeak (meters.outPeak, chunk, channels, n);
    accumulatePower (meters.outSumSq, meters.outCount, chunk, channels, n);
}

} // namespace vantorel
