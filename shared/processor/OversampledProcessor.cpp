#include "OversampledProcessor.h"

#include "ChunkSteps.h"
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

    forEachChunk (buffer, preparedBlockSize, [this, bypassed] (juce::AudioBuffer<float>& chunk) { processChunk (chunk, bypassed); });
}

void OversampledProcessor::processChunk (juce::AudioBuffer<float>& chunk, bool bypassed) noexcept
{
    const auto n = chunk.getNumSamples();
    const auto channelCount = beginChunk (chunk, getTotalNumInputChannels(), engine != nullptr, preparedChannels,
                                          dryDelay, wetMix, bypassed);

    if (channelCount == 0)
        return;

    setRampTarget (inputGain, gainOf (inputGainDb.load()));
    setRampTarget (outputGain, gainOf (outputGainDb.load()));

    applyGainRamp (chunk, channelCount, n, inputGain);
    flushNonFinite (chunk, channelCount, n); // a huge finite input times the gain can overflow
    feedInputMeters (meterFeed, chunk, channelCount, n);

    processEngine (*engine, chunk, juce::jmin (channelCount, maxEngineChannels), n);

    applyGainRamp (chunk, channelCount, n, outputGain);
    levelMatch.process (chunk, dryDelay.getDryBuffer(), channelCount, n, levelMatchSwitch.load() >= switchOnAt);

    endChunk (chunk, channelCount, dryDelay, wetMix, meterFeed);
}

} // namespace vantorel
