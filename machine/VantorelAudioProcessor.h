#pragma once

#include "../shared/processor/ChunkChain.h"
#include "../shared/processor/ProductProcessor.h"
#include "BurstGuard.h"
#include "EngineSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vantorel::machine
{

class MachineEngine;

/** The Machine's processor: one per plug-in instance, created by the VST3 or LV2 wrapper.

    Threads: the host's audio thread runs processBlock; the host's control thread runs
    prepareToPlay, releaseResources, reset and the destructor (never concurrently with audio);
    this object's own thread builds replacement engines when the oversampling changes and hands
    them to the audio thread through atomic slots. While the host renders offline, the audio
    thread waits for such an engine before its next block, so the render does not depend on its
    speed.
*/
class VantorelAudioProcessor : public ProductProcessor
{
public:
    VantorelAudioProcessor();
    ~VantorelAudioProcessor() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;

    /** The latency of the engine in use, as last reported to the host (audio thread's view). */
    int getEngineLatency() const noexcept { return engineLatency; }

private:
    /** An engine together with the preparation it was built for; engines from an earlier
        preparation are never adopted. */
    struct TaggedEngine
    {
        std::unique_ptr<MachineEngine> engine;
        std::uint64_t generation = 0;
    };

    /** What the builder needs to build an engine, copied under settingsMutex. */
    struct BuildRequest
    {
        EngineSettings settings;
        double sampleRate = 0.0;
        int blockSize = 0;
        int channels = 0;
        std::uint64_t generation = 0;
        std::uint64_t number = 0; ///< of the rebuild request (or preparation) it comes from
    };

    static constexpr int numRetiredSlots = 6;

    // Builder thread.
    void run() override;
    void settleRebuildRequests();
    std::unique_ptr<TaggedEngine> buildEngine (const BuildRequest& request) const;
    void publishEngine (std::unique_ptr<TaggedEngine> built);
    bool buildAwaited() const noexcept;
    void finishRequest (std::uint64_t number) noexcept;

    // Shared by prepareToPlay, the builder and the destructor.
    static void configureEngine (MachineEngine& engine, const EngineSettings& settings);
    void deleteRetiredEngines() noexcept;
    void deletePendingEngine() noexcept;

    // Audio thread.
    void processInChunks (juce::AudioBuffer<float>& buffer, bool bypassed) override;
    bool takeResetRequest() noexcept;
    void awaitRequestedEngine() noexcept;
    void adoptPublishedEngine() noexcept;
    void retireEngine (std::unique_ptr<TaggedEngine> engine) noexcept;
    void processChunk (juce::AudioBuffer<float>& chunk, bool bypassed) noexcept;
    void runEngineStep (juce::AudioBuffer<float>& chunk, int channels, int n, const EngineSettings& settings) noexcept;
    void requestRebuildIfNeeded (const EngineSettings& settings) noexcept;
    void applyEngineSettings (const EngineSettings& settings, int n) noexcept;
    void runEngines (juce::AudioBuffer<float>& chunk, int engineChannels, int n) noexcept;
    float inputGainFor (const EngineSettings& settings) const noexcept;
    std::optional<std::int64_t> readPlayheadSample() const noexcept;
    void reportLatency (int latency);

    std::atomic<float>* levelMatchValue = nullptr;
    std::atomic<float>* inputGainDb = nullptr;
    std::atomic<float>* outputGainDb = nullptr;

    // Engine hand-over. currentEngine, previousEngine and the crossfade belong to the audio
    // thread (and to prepareToPlay / the destructor while no audio runs); every engine that
    // crosses threads goes through an exchange or compare-and-swap on an atomic slot.
    std::unique_ptr<TaggedEngine> currentEngine;
    std::unique_ptr<TaggedEngine> previousEngine;
    std::atomic<TaggedEngine*> pendingEngine { nullptr };
    std::array<std::atomic<TaggedEngine*>, numRetiredSlots> retiredEngines {};
    std::atomic<bool> rebuildRequested { false };
    std::atomic<bool> resetRequested { false };
    juce::WaitableEvent rebuildEvent; // auto-reset

    std::mutex settingsMutex; // guards buildRequest; requestedSettingsValid is written under it
    BuildRequest buildRequest;
    std::atomic<bool> requestedSettingsValid { false }; // read lock-free by the audio thread

    // Offline renders: requests are numbered; the builder builds one the audio thread awaits at
    // once, and the audio thread waits until it is finished before its next block.
    std::uint64_t latestRequest = 0;                  // audio thread and prepareToPlay
    std::atomic<std::uint64_t> awaitedRequest { 0 };  // written by the audio thread
    std::atomic<std::uint64_t> finishedRequest { 0 }; // only ever rises: built and published, or superseded
    juce::WaitableEvent requestFinishedEvent;         // auto-reset

    EngineSettings lastSettings; // audio thread
    std::uint64_t preparedGeneration = 0;
    juce::SmoothedValue<float> engineCrossfade { 0.0f };
    int crossfadeHoldSamples = 0;
    juce::AudioBuffer<float> crossfadeBuffer;
    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;
    int preparedChannels = 2;
    int engineLatency = 0;

    // Chunk processing (audio thread): the shared chain around the Machine's engine step.
    ChunkChain chain { meterFeed };
    juce::SmoothedValue<double> driveRamp, characterRamp, compressionRamp, airRamp, speedRamp;
    BurstGuard burstGuard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelAudioProcessor)
};

} // namespace vantorel::machine
