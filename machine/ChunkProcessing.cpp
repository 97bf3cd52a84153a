// The Machine's per-block signal path on the audio thread: burst guard, chunking and the chain
// around the tape engine.

#include "VantorelAudioProcessor.h"

#include "../shared/processor/Ramps.h"
#include "engine/MachineEngine.h"

namespace vantorel::machine
{
namespace
{
constexpr float liftGain = 1.4125376f; // +3 dB on the processed signal
constexpr int maxEngineChannels = 8;
} // namespace

void VantorelAudioProcessor::processInChunks (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    const auto resetTaken = takeResetRequest();
    adoptPublishedEngine();
    burstGuard.process (buffer, readPlayheadSample(), resetTaken);

    const auto n = buffer.getNumSamples();

    if (preparedBlockSize >= n || preparedBlockSize < 1)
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

std::optional<std::int64_t> VantorelAudioProcessor::readPlayheadSample() const noexcept
{
    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto samples = position->getTimeInSamples())
                return *samples;

    return std::nullopt;
}

void VantorelAudioProcessor::processChunk (juce::AudioBuffer<float>& chunk, bool bypassed) noexcept
{
    const auto n = chunk.getNumSamples();
    const auto inputChannelCount = juce::jmin (chunk.getNumChannels(), getTotalNumInputChannels());

    for (int c = inputChannelCount; c < chunk.getNumChannels(); ++c)
        chunk.clear (c, 0, n);

    if (currentEngine == nullptr || n == 0 || inputChannelCount == 0)
    {
        // Without an engine the input passes unprocessed, but still never as NaN or infinity.
        flushNonFinite (chunk, inputChannelCount, n);
        return;
    }

    const auto channelCount = juce::jmin (inputChannelCount, preparedChannels, dryDelay.getNumChannels());

    setRampTarget (wetMix, bypassed ? 0.0f : 1.0f);
    flushNonFinite (chunk, channelCount, n);
    dryDelay.process (chunk, channelCount, n);

    const auto settings = readEngineSettings (parameters);
    requestRebuildIfNeeded (settings);
    applyEngineSettings (readEngineSettings (parameters), n);

    setRampTarget (inputGain, gainOf (static_cast<float> (settings.inputOffsetDb) + inputGainDb->load()));
    setRampTarget (outputGain, gainOf (outputGainDb->load()));

    applyGainRamp (chunk, channelCount, n, inputGain);
    accumulatePeak (meterFeed.inPeak, chunk, channelCount, n);
    accumulatePower (meterFeed.inSumSq, meterFeed.inCount, chunk, channelCount, n);

    runEngines (chunk, juce::jmin (channelCount, maxEngineChannels), n);

    for (int c = 0; c < channelCount; ++c)
        juce::FloatVectorOperations::multiply (chunk.getWritePointer (c), liftGain, n);

    applyGainRamp (chunk, channelCount, n, outputGain);
    levelMatch.process (chunk, dryDelay.getDryBuffer(), channelCount, n, levelMatchValue->load() >= switchOnAt);

    applyBypassCrossfade (chunk, dryDelay.getDryBuffer(), channelCount, n, wetMix);
    flushNonFinite (chunk, channelCount, n);

    accumulatePeak (meterFeed.outPeak, chunk, channelCount, n);
    accumulatePower (meterFeed.outSumSq, meterFeed.outCount, chunk, channelCount, n);
}

void VantorelAudioProcessor::requestRebuildIfNeeded (const EngineSettings& settings) noexcept
{
    // The lock is taken only when a rebuild is actually requested.
    if (requestedSettingsValid.load() && settings.oversamplingFactor == lastSettings.oversamplingFactor)
        return;

    lastSettings = settings;

    {
        const std::lock_guard<std::mutex> lock (settingsMutex);
        buildRequest.settings = settings;
        requestedSettingsValid = true;
    }

    rebuildRequested.exchange (true);
    rebuildEvent.signal();
}

void VantorelAudioProcessor::applyEngineSettings (const EngineSettings& settings, int n) noexcept
{
    setRampTarget (driveRamp, settings.drive);
    setRampTarget (characterRamp, settings.characterValue);
    setRampTarget (speedRamp, settings.speedIps);
    setRampTarget (compressionRamp, settings.compression);
    setRampTarget (airRamp, settings.air);

    const auto drive = driveRamp.skip (n);
    const auto characterValue = characterRamp.skip (n);
    const auto speedIps = speedRamp.skip (n);
    const auto compression = compressionRamp.skip (n);
    const auto air = airRamp.skip (n);

    // An engine being crossfaded out keeps the parameters it last received.
    currentEngine->engine->setParameters (settings.characterMode,
                                          drive,
                                          characterValue,
                                          speedIps,
                                          compression,
                                          air,
                                          settings.wowFlutter);
}

} // namespace vantorel::machine
