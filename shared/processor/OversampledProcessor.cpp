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

    preparedChannels = juce::jmax (getTotalNumInputChannels(), getMainBusNumOutputChannels());
    chain.prepare (sampleRate, preparedChannels, gainOf (inputGainDb.load()), gainOf (outputGainDb.load()));

    buildEngine (sampleRate);
}

void OversampledProcessor::buildEngine (double sampleRate)
{
    // The old engine goes first: it must never run on at sizes it was not made for, and a
    // failed build must not leave two engines' memory taken.
    engine.reset();

    try
    {
        engine = createEngine (sampleRate, preparedBlockSize, preparedChannels);
        const auto latency = engine != nullptr ? engine->getLatencySamples() : 0;
        chain.prepareDryDelay (preparedChannels, latency, preparedBlockSize);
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

    chain.clear();
    chain.fadeInFromDry(); // from the (cleared) dry path to the engine
}

void OversampledProcessor::processInChunks (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    if (resetRequested.exchange (false))
        clearSignalState();

    forEachChunk (buffer, preparedBlockSize, [this, bypassed] (juce::AudioBuffer<float>& chunk) { processChunk (chunk, bypassed); });
}

void OversampledProcessor::processChunk (juce::AudioBuffer<float>& chunk, bool bypassed) noexcept
{
    ChunkRequest request;
    request.inputChannels = getTotalNumInputChannels();
    request.hasEngine = engine != nullptr;
    request.bypassed = bypassed;
    request.inputGain = gainOf (inputGainDb.load());
    request.outputGain = gainOf (outputGainDb.load());
    request.levelMatch = levelMatchSwitch.load() >= switchOnAt;

    chain.process (chunk, request,
                   [this] (juce::AudioBuffer<float>& c, int channels, int n)
                   { processEngine (*engine, c, juce::jmin (channels, maxEngineChannels), n); });
}

} // namespace vantorel
