// Building, handing over and retiring tape engines: prepareToPlay, the builder thread and the
// audio thread's side of the hand-over.

#include "VantorelAudioProcessor.h"

#include "../shared/processor/Ramps.h"
#include "engine/MachineEngine.h"

namespace vantorel::machine
{
namespace
{
constexpr int settleTimeMs = 120;
constexpr double toneRampSeconds = 0.035;
constexpr double speedRampSeconds = 0.06;
constexpr double engineCrossfadeSeconds = 0.012;
constexpr int latencyWithoutCoreChannels = 8;
// How often an offline render's wait for an engine looks again whether the builder still runs.
constexpr int awaitSliceMs = 50;

// Chunks and buffers for a host that announces no block size.
constexpr int fallbackBlockSize = 512;
} // namespace

void VantorelAudioProcessor::configureEngine (MachineEngine& engine, const EngineSettings& settings)
{
    engine.drive = settings.drive;
    engine.characterValue = settings.characterValue;
    engine.speedIps = settings.speedIps;
    engine.oversamplingFactor = settings.oversamplingFactor;
    engine.characterMode = settings.characterMode;

    // A new engine was prepared with the engine defaults: always prepare it for these settings.
    engine.needsPrepare = true;
    engine.prepare();

    engine.setParameters (settings.characterMode,
                          settings.drive,
                          settings.characterValue,
                          settings.speedIps,
                          settings.compression,
                          settings.air,
                          settings.wowFlutter);
}

void VantorelAudioProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    const auto chunkSize = blockSize >= 1 ? blockSize : fallbackBlockSize;
    preparedBlockSize = chunkSize;
    preparedSampleRate = sampleRate;

    if (! isThreadRunning())
        startThread (juce::Thread::Priority::background);

    rebuildRequested = false;
    // The engine built below supersedes every earlier request: none is awaited or built any more.
    const auto preparation = ++latestRequest;
    finishRequest (preparation);
    deletePendingEngine();
    previousEngine.reset();
    deleteRetiredEngines();

    const auto settings = readEngineSettings (parameters);
    preparedChannels = juce::jmax (getTotalNumInputChannels(), getMainBusNumOutputChannels());
    chain.prepare (sampleRate, preparedChannels, inputGainFor (settings), gainOf (outputGainDb->load()));

    currentEngine.reset();
    settleRamp (engineCrossfade, 1.0f);
    crossfadeHoldSamples = 0;

    // Engines built for an earlier preparation are recognised by their generation and never adopted.
    ++preparedGeneration;
    auto engine = MachineEngine::create (sampleRate, chunkSize, preparedChannels);

    if (engine == nullptr)
    {
        {
            const std::lock_guard<std::mutex> lock (settingsMutex);
            buildRequest.generation = preparedGeneration;
            buildRequest.number = preparation;
        }

        reportLatency (0);
        return;
    }

    configureEngine (*engine, settings);
    currentEngine = std::make_unique<TaggedEngine> (TaggedEngine { std::move (engine), preparedGeneration });

    {
        const std::lock_guard<std::mutex> lock (settingsMutex);
        buildRequest = { settings, sampleRate, chunkSize, preparedChannels, preparedGeneration, preparation };
        requestedSettingsValid = true;
    }

    lastSettings = settings;

    for (auto* ramp : { &driveRamp, &characterRamp, &compressionRamp, &airRamp })
        ramp->reset (rampLengthSamples (toneRampSeconds, sampleRate));

    speedRamp.reset (rampLengthSamples (speedRampSeconds, sampleRate));
    settleRamp (driveRamp, settings.drive);
    settleRamp (characterRamp, settings.characterValue);
    settleRamp (compressionRamp, settings.compression);
    settleRamp (airRamp, settings.air);
    settleRamp (speedRamp, settings.speedIps);

    const auto latency = currentEngine->engine->getLatencySamples();

    crossfadeBuffer.setSize (preparedChannels, chunkSize);
    crossfadeBuffer.clear();
    engineCrossfade.reset (rampLengthSamples (engineCrossfadeSeconds, sampleRate));
    settleRamp (engineCrossfade, 1.0f);

    reportLatency (latency);
    chain.prepareDryDelay (preparedChannels, latency, chunkSize);
}

void VantorelAudioProcessor::releaseResources()
{
    const std::lock_guard<std::mutex> lock (settingsMutex);
    requestedSettingsValid = false;
}

void VantorelAudioProcessor::reset()
{
    // Any thread may call this: the audio thread clears the running state at its next block.
    resetRequested = true;
}

void VantorelAudioProcessor::reportLatency (int latency)
{
    engineLatency = latency;
    setLatencySamples (latency); // tells the host only when the value changes
}

//==============================================================================
// Builder thread

void VantorelAudioProcessor::run()
{
    while (! threadShouldExit())
    {
        rebuildEvent.wait (-1);

        while (! threadShouldExit() && rebuildRequested.exchange (false))
        {
            settleRebuildRequests();

            if (threadShouldExit())
                return;

            BuildRequest request;
            bool valid = false;

            {
                const std::lock_guard<std::mutex> lock (settingsMutex);
                valid = requestedSettingsValid;
                request = buildRequest;
            }

            // Nothing to build after releaseResources, nor for a request that is built already
            // or superseded by a preparation.
            if (! valid || request.number <= finishedRequest.load())
            {
                finishRequest (request.number);
                continue;
            }

            deleteRetiredEngines();
            auto built = buildEngine (request);

            // Asked to exit while building: the engine is not needed any more.
            if (threadShouldExit())
                return;

            publishEngine (std::move (built));
            finishRequest (request.number);
        }
    }
}

void VantorelAudioProcessor::settleRebuildRequests()
{
    // Build only after a wait in which no new request arrived.
    do
    {
        // A host rendering offline waits for this build: it starts at once.
        if (buildAwaited())
            return;

        rebuildEvent.wait (settleTimeMs);

        if (threadShouldExit())
            return;
    } while (rebuildRequested.exchange (false));
}

std::unique_ptr<VantorelAudioProcessor::TaggedEngine>
    VantorelAudioProcessor::buildEngine (const BuildRequest& request) const
{
    auto engine = MachineEngine::create (request.sampleRate, request.blockSize, request.channels);

    if (engine == nullptr || threadShouldExit())
        return nullptr;

    configureEngine (*engine, request.settings);
    return std::make_unique<TaggedEngine> (TaggedEngine { std::move (engine), request.generation });
}

void VantorelAudioProcessor::publishEngine (std::unique_ptr<TaggedEngine> built)
{
    // An engine the audio thread has not taken yet is replaced and deleted here.
    std::unique_ptr<TaggedEngine> unconsumed (pendingEngine.exchange (built.release()));
}

bool VantorelAudioProcessor::buildAwaited() const noexcept
{
    return awaitedRequest.load() > finishedRequest.load();
}

void VantorelAudioProcessor::finishRequest (std::uint64_t number) noexcept
{
    // Raised by the builder and by prepareToPlay; a build that ends after a preparation never
    // lowers it.
    auto finished = finishedRequest.load();

    while (finished < number && ! finishedRequest.compare_exchange_weak (finished, number))
    {
    }

    requestFinishedEvent.signal();
}

void VantorelAudioProcessor::deletePendingEngine() noexcept
{
    std::unique_ptr<TaggedEngine> pending (pendingEngine.exchange (nullptr));
}

void VantorelAudioProcessor::deleteRetiredEngines() noexcept
{
    for (auto& slot : retiredEngines)
        std::unique_ptr<TaggedEngine> retired (slot.exchange (nullptr));
}

//==============================================================================
// Audio thread

bool VantorelAudioProcessor::takeResetRequest() noexcept
{
    if (! resetRequested.exchange (false))
        return false;

    retireEngine (std::move (previousEngine));
    settleRamp (engineCrossfade, 1.0f);
    crossfadeHoldSamples = 0;

    if (currentEngine != nullptr)
        currentEngine->engine->resetState();

    chain.clear();
    crossfadeBuffer.clear();
    return true;
}

void VantorelAudioProcessor::awaitRequestedEngine() noexcept
{
    // Offline only: the engine of the last request is published before this block runs, so the
    // render is the same however fast it goes. The audio thread may wait here; it holds no lock.
    if (finishedRequest.load() >= latestRequest)
        return;

    awaitedRequest = latestRequest;
    rebuildEvent.signal(); // ends the builder's settling

    while (finishedRequest.load() < latestRequest && isThreadRunning() && ! threadShouldExit())
        requestFinishedEvent.wait (awaitSliceMs);
}

void VantorelAudioProcessor::adoptPublishedEngine() noexcept
{
    std::unique_ptr<TaggedEngine> published (pendingEngine.exchange (nullptr));

    if (published == nullptr)
        return;

    if (published->generation != preparedGeneration)
    {
        retireEngine (std::move (published));
        return;
    }

    retireEngine (std::move (previousEngine));

    const auto hadEngine = currentEngine != nullptr;
    previousEngine = std::move (currentEngine);
    currentEngine = std::move (published);

    reportLatency (currentEngine->engine->getLatencySamples());
    chain.setDryDelayLength (engineLatency);

    if (hadEngine)
    {
        // Hold the old engine alone until the new one's output comes only from input it has
        // processed (its wow and flutter reads reach back beyond its latency), then crossfade.
        currentEngine->engine->continueFrom (*previousEngine->engine);
        settleRamp (engineCrossfade, 0.0f);
        crossfadeHoldSamples = currentEngine->engine->getWarmUpSamples();
    }
    else
    {
        settleRamp (engineCrossfade, 1.0f);
        crossfadeHoldSamples = 0;
    }
}

void VantorelAudioProcessor::retireEngine (std::unique_ptr<TaggedEngine> engine) noexcept
{
    if (engine == nullptr)
        return;

    for (auto& slot : retiredEngines)
    {
        TaggedEngine* empty = nullptr;

        if (slot.compare_exchange_strong (empty, engine.get()))
        {
            engine.release(); // the builder deletes it
            return;
        }
    }

    // All slots are taken: the engine is deleted here, on the audio thread.
}

void VantorelAudioProcessor::runEngines (juce::AudioBuffer<float>& chunk, int engineChannels, int n) noexcept
{
    auto& current = *currentEngine->engine;

    if (previousEngine == nullptr)
    {
        current.process (chunk.getArrayOfWritePointers(), engineChannels, n);
        return;
    }

    for (int c = 0; c < engineChannels; ++c)
        crossfadeBuffer.copyFrom (c, 0, chunk, c, 0, n);

    current.process (chunk.getArrayOfWritePointers(), engineChannels, n);
    previousEngine->engine->process (crossfadeBuffer.getArrayOfWritePointers(), engineChannels, n);

    if (crossfadeHoldSamples > 0)
    {
        crossfadeHoldSamples -= n;
        setRampTarget (engineCrossfade, 0.0f);
    }
    else
    {
        setRampTarget (engineCrossfade, 1.0f);
    }

    crossfadeAlongRamp (chunk, crossfadeBuffer, engineChannels, n, engineCrossfade);

    constexpr float crossfadeDone = 0.99999f;

    if (crossfadeHoldSamples <= 0 && engineCrossfade.getCurrentValue() >= crossfadeDone)
        retireEngine (std::move (previousEngine));
}

} // namespace vantorel::machine
