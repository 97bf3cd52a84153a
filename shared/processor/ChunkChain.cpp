#include "ChunkChain.h"

#include "Ramps.h"

namespace vantorel
{

void ChunkChain::prepare (double sampleRate, int channels, float inputGainNow, float outputGainNow) noexcept
{
    preparedChannels = channels;
    meterFeed.clearLevels();

    wetMix.reset (rampLengthSamples (bypassRampSeconds, sampleRate));
    settleRamp (wetMix, 1.0f);

    inputGain.reset (rampLengthSamples (gainRampSeconds, sampleRate));
    outputGain.reset (rampLengthSamples (gainRampSeconds, sampleRate));
    settleRamp (inputGain, inputGainNow);
    settleRamp (outputGain, outputGainNow);

    levelMatch.prepare (sampleRate);
}

void ChunkChain::prepareDryDelay (int channels, int latencySamples, int blockSize)
{
    dryDelay.prepare (channels, latencySamples, blockSize);
}

void ChunkChain::clear() noexcept
{
    dryDelay.clear();
    levelMatch.reset();
}

void ChunkChain::fadeInFromDry() noexcept
{
    settleRamp (wetMix, 0.0f);
}

int ChunkChain::beginChunk (juce::AudioBuffer<float>& chunk, const ChunkRequest& request) noexcept
{
    const auto n = chunk.getNumSamples();
    const auto inputChannelCount = juce::jmin (chunk.getNumChannels(), request.inputChannels);

    for (int c = inputChannelCount; c < chunk.getNumChannels(); ++c)
        chunk.clear (c, 0, n);

    if (! request.hasEngine || n == 0 || inputChannelCount == 0)
    {
        // Without an engine the input passes unprocessed, but never as NaN or infinity.
        flushNonFinite (chunk, inputChannelCount, n);
        return 0;
    }

    const auto channels = juce::jmin (inputChannelCount, preparedChannels, dryDelay.getNumChannels());

    setRampTarget (wetMix, request.bypassed ? 0.0f : 1.0f);
    flushNonFinite (chunk, channels, n);
    dryDelay.process (chunk, channels, n);

    setRampTarget (inputGain, request.inputGain);
    setRampTarget (outputGain, request.outputGain);

    applyGainRamp (chunk, channels, n, inputGain);
    // A huge finite input times the gain can overflow; and a finite sample far beyond any real
    // signal would overflow inside the engine (its oversamplers, filters and detectors).
    if (flushNonFiniteAndBound (chunk, channels, n, largestEngineInput))
    {
        // The engine was not given that sample as it came, so it must not steer the level match:
        // its square would outweigh the dry energy (or, where an engine passes its input on, the
        // processed energy) for tens of time constants. The energies hold until it has left the
        // dry delay and the engine's answer to it has rung out (the latency again).
        levelMatch.holdEnergiesFor (n + 2 * dryDelay.getLength());
    }

    accumulatePeak (meterFeed.inPeak, chunk, channels, n);
    accumulatePower (meterFeed.inSumSq, meterFeed.inCount, chunk, channels, n);
    return channels;
}

void ChunkChain::endChunk (juce::AudioBuffer<float>& chunk,
                           int channels,
                           const ChunkRequest& request) noexcept
{
    const auto n = chunk.getNumSamples();

    applyGainRamp (chunk, channels, n, outputGain);
    levelMatch.process (chunk, dryDelay.getDryBuffer(), channels, n, request.levelMatch);

    applyBypassCrossfade (chunk, dryDelay.getDryBuffer(), channels, n, wetMix);
    flushNonFinite (chunk, channels, n);

    accumulatePeak (meterFeed.outPeak, chunk, channels, n);
    accumulatePower (meterFeed.outSumSq, meterFeed.outCount, chunk, channels, n);
}

} // namespace vantorel
