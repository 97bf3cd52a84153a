#pragma once

#include "DryDelay.h"
#include "../ui/MeterFeed.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace vantorel
{

/** Splits a host block into chunks of at most maxChunk samples and hands each to
    process (juce::AudioBuffer<float>&). The chunks refer to the block's own memory: nothing is
    copied or allocated. A maxChunk below 1 hands over the whole block. */
template <typename Process>
void forEachChunk (juce::AudioBuffer<float>& buffer, int maxChunk, Process&& process)
{
    const auto n = buffer.getNumSamples();

    if (maxChunk < 1 || n <= maxChunk)
    {
        process (buffer);
        return;
    }

    for (int offset = 0; offset < n; offset += maxChunk)
    {
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset,
                                        juce::jmin (maxChunk, n - offset));
        process (chunk);
    }
}

/** How every product's chunk starts: output-only channels are cleared. Without an engine, or
    with nothing to process, the input passes (non-finite samples flushed) and 0 is returned.
    Otherwise the bypass crossfade is aimed, non-finite samples are flushed, the dry delay takes
    the chunk, and the number of channels to process is returned. */
int beginChunk (juce::AudioBuffer<float>& chunk,
                int totalInputChannels,
                bool hasEngine,
                int preparedChannels,
                DryDelay& dryDelay,
                juce::SmoothedValue<float>& wetMix,
                bool bypassed) noexcept;

/** The input side of the meters. */
void feedInputMeters (MeterFeed& meters, const juce::AudioBuffer<float>& chunk, int channels, int n) noexcept;

/** How every product's chunk ends: the bypass crossfade toward the dry path, non-finite samples
    flushed, the output meters fed. */
void endChunk (juce::AudioBuffer<float>& chunk,
               int channels,
               const DryDelay& dryDelay,
               juce::SmoothedValue<float>& wetMix,
               MeterFeed& meters) noexcept;

} // namespace vantorel
