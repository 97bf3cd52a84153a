#include "OversampledProcessor.h"

#include "ProcessorFrame.h"
#include "Ramps.h"

#include <new>

namespace vantorel
{
namespace
{
constexpr const char* versionText = "1.08";
constexpr int buildNumber = 108;
constexpr const char* builderThreadName = "Vantorel Engine Builder";
constexpr int threadStopTimeoutMs = 2000;
constexpr double bypassRampSeconds = 0.025;
constexpr double gainRampSeconds = 0.035;
constexpr int maxEngineChannels = 8;
constexpr float switchThreshold = 0.5f;

float gainOf (float decibels) noexcept
{
    return juce::Decibels::decibelsToGain (decibels);
}
} // namespace

OversampledProcessor::OversampledProcessor (const ProductIdentity& productIdentity,
                                            juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      juce::Thread (builderThreadName),
      parameters (*this, nullptr, "PARAMS", std::move (layout)),
      onlineServices (productIdentity.id, productIdentity.name, versionText, buildNumber),
      identity (productIdentity),
      inputGainDb (parameters, commonParamIds::input),
      outputGainDb (parameters, commonParamIds::output),
      levelMatchSwitch (parameters, commonParamIds::levelMatch)
{
    bypassParam = frame::findBoolParameter (parameters, commonParamIds::bypass);
    internalBypassParam = frame::findBoolParameter (parameters, commonParamIds::internalBypass);

    onlineServices.loadSettings();
    onlineServices.saveSettings();
    onlineServices.startServiceThread();
}

OversampledProcessor::~OversampledProcessor()
{
    stopThread (threadStopTimeoutMs); // never started: returns at once
}

const juce::String OversampledProcessor::getName() const
{
    return identity.name;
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

void OversampledProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    processInChunks (buffer, frame::isBypassed (getBypassParameter(), internalBypassParam));
}

void OversampledProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    processInChunks (buffer, true);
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
    levelMatch.process (chunk, dryDelay.getDryBuffer(), channelCount, n, levelMatchSwitch.load() >= switchThreshold);

    applyBypassCrossfade (chunk, dryDelay.getDryBuffer(), channelCount, n, wetMix);
    flushNonFinite (chunk, channelCount, n);

    accumulatePeak (meterFeed.outPeak, chunk, channelCount, n);
    accumulatePower (meterFeed.outSumSq, meterFeed.outCount, chunk, channelCount, n);
}

void OversampledProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    frame::saveState (parameters, destination);
}

void OversampledProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    frame::restoreState (parameters, data, sizeInBytes);
}

bool OversampledProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return frame::isLayoutSupported (layout);
}

} // namespace vantorel
