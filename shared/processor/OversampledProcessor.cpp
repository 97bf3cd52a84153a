#include "OversampledProcessor.h"

#include "Ramps.h"

#include <new>

namespace vantorel
{
namespace
{
constexpr int threadStopTimeoutMs = 2000;
constexpr int maxEngineChannels = 8;
} // namespace

OversampledProcessor::OversampledProcessor (const ProductIdentity& identity,
                                            juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : ProductProcessor (identity, std::move (layout)),
      inputGainDb (parameters, commonParamIds::input),
      outputGainDb (parameters, commonParamIds::output),
      levelMatchSwitch (parameters, commonParamIds::levelMatch)
{
}

OversampledProcessor::~OversampledProcessor()
{
    stopThread (threadStopTimeoutMs); // never started: returns at once
}

void OversampledProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    // A host that announces no block size still gets bounded chunks and buffers to match.
    preparedBlockSize = blockSize >= 1 ? blockSize : fallbackBlockSize;
    preparedSampleRate = sampleRate;
    resetRequested = false;

    meterFeed.clearLevels();

    wetMix.reset (rampLengthSamples (bypassRampSeconds, sampleRate));
    settleRamp (wetMix, 1.0f);

    preparedChannels = juce::jmax (getTotalNumInputChannels(), getMainBusNumOutputChannels());

    inputGain.reset (rampLengthSamples (gainRampSeconds, sampleRate));
    outputGain.reset (rampLengthSamples (gainRampSeconds, sampleRate));
    settleRamp (outputGain, gainOf (outputGainDb.load()));
    levelMatch.prepare (sampleRate);

    buildEngine (sampleRate);
    settleRamp (inputGain, gainOf (inputGainDb.load()));
}

void OversampledProcessor::buildEngine (double sampleRate)
{
    // The old engine goes first: it must never run on at sizes it was not made for, and a
    // failed build must not leave two engines' memory taken.
    engine.reset();

    try
    {
        engine = createEngine (sampleRate, preparedBlockSize, preparedChannels);
        dryDelay.prepare (preparedChannels, engine != nullptr ? engine->getLatencySamples() : 0, preparedBlockSize);
    }
    catch (const std::bad_alloc&)
    {
        engine.reset(); // run without an engine: audio passes through, latency 0
    }

    setLatencySamples (engine != nullptr ? engine->getLatencySamples() : 0);
}

void OversampledProcessor::reset()
{
    // Any thread may call this while audio runs: the audio thread clears the state at its next block.
    resetRequested = true;
}

void OversampledProcessor::clearSignalState() noexcept
{
    if (engine != nullptr)
        engine->reset();

    dryDelay.clear();
    levelMatch.reset();
    settleRamp (wetMix, 0.0f); // the next chunk fades from the (cleared) dry path to the engine
}

void OversampledProcessor::processInChunks (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    if (resetRequested.exchange (false))
        clearSignalState();

    const auto n = buffer.getNumSamples();

    if (preparedBlockSize < 1 || n <= preparedBlockSize)
    {
        processChunk (buffer, bypassed);
        return;
    }

    for (int offset = 0; offset < n; offset += preparedBlockSize)
    {
        // Refers to the host block's own memory: nothing is copied or allocated.
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(),
                                        buffer.getNumChannels(),
                                        offset,
                                        juce::jmin (preparedBlockSize, n - offset));
        processChunk (chunk, bypassed);
    }
}

void OversampledProcessor::processChunk (juce::AudioBuffer<float>& chunk, bool bypassed) noexcept
{
    const auto n = chunk.getNumSamples();
    const auto inputChannelCount = juce::jmin (chunk.getNumChannels(), getTotalNumInputChannels());

    for (int c = inputChannelCount; c < chunk.getNumChannels(); ++c)
        chunk.clear (c, 0, n);

    if (engine == nullptr || n == 0 || inputChannelCount == 0)
    {
        // Without an engine the input passes unprocessed, but never as NaN or infinity.
        flushNonFinite (chunk, inputChannelCount, n);
        return;
    }

    const auto channelCount = juce::jmin (inputChannelCount, preparedChannels, dryDelay.getNumChannels());

    setRampTarget (wetMix, bypassed ? 0.0f : 1.0f);
    flushNonFinite (chunk, channelCount, n);
    dryDelay.process (chunk, channelCount, n);

    setRampTarget (inputGain, gainOf (inputGainDb.load()));
    setRampTarget (outputGain, gainOf (outputGainDb.load()));

    applyGainRamp (chunk, channelCount, n, inputGain);
    flushNonFinite (chunk, channelCount, n); // a huge finite input times the gain can overflow
    accumulatePeak (meterFeed.inPeak, chunk, channelCount, n);
    accumulatePower (meterFeed.inSumSq, meterFeed.inCount, chunk, channelCount, n);

    processEngine (*engine, chunk, juce::jmin (channelCount, maxEngineChannels), n);

    applyGainRamp (chunk, channelCount, n, outputGain);
    levelMatch.process (chunk, dryDelay.getDryBuffer(), channelCount, n, levelMatchSwitch.load() >= switchOnAt);

    applyBypassCrossfade (chunk, dryDelay.getDryBuffer(), channelCount, n, wetMix);
    flushNonFinite (chunk, channelCount, n);

    accumulatePeak (meterFeed.outPeak, chunk, channelCount, n);
    accumulatePower (meterFeed.outSumSq, meterFeed.outCount, chunk, channelCount, n);
}

} // namespace vantorel
