// The Machine's per-block signal path on the audio thread: burst guard, chunking, and its engine
// step (settings, rebuild requests, engine crossfade, lift) on the shared chunk chain.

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

    // Rendering offline, a new oversampling applies from this block on, built while we wait.
    if (isNonRealtime())
    {
        if (currentEngine != nullptr)
            requestRebuildIfNeeded (readEngineSettings (parameters));

        awaitRequestedEngine();
    }

    adoptPublishedEngine();
    burstGuard.process (buffer, readPlayheadSample(), resetTaken);

    forEachChunk (buffer, preparedBlockSize, [this, bypassed] (juce::AudioBuffer<float>& chunk) { processChunk (chunk, bypassed); });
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
    const auto settings = readEngineSettings (parameters);

    ChunkRequest request;
    request.inputChannels = getTotalNumInputChannels();
    request.hasEngine = currentEngine != nullptr; // none above 50 kHz: the input passes
    request.bypassed = bypassed;
    request.inputGain = inputGainFor (settings);
    request.outputGain = gainOf (outputGainDb->load());
    request.levelMatch = levelMatchValue->load() >= switchOnAt;

    chain.process (chunk, request,
                   [this, &settings] (juce::AudioBuffer<float>& c, int channels, int n)
                   { runEngineStep (c, channels, n, settings); });
}

void VantorelAudioProcessor::runEngineStep (juce::AudioBuffer<float>& chunk,
                                            int channels,
                                            int n,
                                            const EngineSettings& settings) noexcept
{
    requestRebuildIfNeeded (settings);
    applyEngineSettings (settings, n);

    runEngines (chunk, juce::jmin (channels, maxEngineChannels), n);

    // The lift comes before the output gain, so level match and the meters see it.
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::multiply (chunk.getWritePointer (c), liftGain, n);
}

float VantorelAudioProcessor::inputGainFor (const EngineSettings& settings) const noexcept
{
    // The preamp row's offset rides on the input gain.
    return gainOf (static_cast<float> (settings.inputOffsetDb) + inputGainDb->load());
}

void VantorelAudioProcessor::requestRebuildIfNeeded (const EngineSettings& settings) noexcept
{
    // The lock is taken only when a rebuild is actually requested.
    if (requestedSettingsValid.load() && settings.oversamplingFactor == lastSettings.oversamplingFactor)
        return;

    lastSettings = settings;
    const auto number = ++latestRequest;

    {
        const std::lock_guard<std::mutex> lock (settingsMutex);
        buildRequest.settings = settings;
        buildRequest.number = number;
        requestedSettingsValid = true;
    }

    // Offline, the next block waits for this engine: the builder need not let requests settle.
    if (isNonRealtime())
        awaitedRequest = number;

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
