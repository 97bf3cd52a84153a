#pragma once

#include "ChunkChain.h"
#include "ParameterHelpers.h"
#include "ProductEngine.h"
#include "ProductProcessor.h"

#include <atomic>
#include <memory>

namespace vantorel
{

/** The processor of the products whose engine is built with all its oversamplers in
    prepareToPlay: the shared chunk chain (gains, dry delay, meters, level match, bypass
    crossfade) around the product's engine step, with a latency that never depends on the
    oversampling choice.

    Threads: the host's audio thread runs processBlock / processBlockBypassed, which call the
    product's processEngine; prepareToPlay, releaseResources and the destructor run on a host
    thread while no audio runs. reset() may come from any thread while audio runs (the VST3
    wrapper calls it when processing stops): it only raises a flag that the audio thread takes
    at its next block. The thread base is never started.
*/
class OversampledProcessor : public ProductProcessor
{
public:
    OversampledProcessor (const ProductIdentity& identity,
                          juce::AudioProcessorValueTreeState::ParameterLayout layout);
    ~OversampledProcessor() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void reset() override;

    bool hasEngine() const noexcept { return engine != nullptr; }
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }
    int getPreparedChannels() const noexcept { return preparedChannels; }

    /** Chunks for a host that announces no usable block size. */
    static constexpr int fallbackBlockSize = 512;

protected:
    /** Builds the product's engine with its oversamplers for a sample rate, a largest chunk
        (at least 1) and the prepared channel count; returns null to run without one (a rate or
        channel count the product declines). May throw std::bad_alloc. */
    virtual std::unique_ptr<ProductEngine> createEngine (double sampleRate, int maxBlock, int channels) = 0;

    /** The product's engine step: processes channels [0, channels) of the chunk's n samples in
        place. `engine` is the one createEngine made. Audio thread: no locks, no allocation. */
    virtual void processEngine (ProductEngine& engine, juce::AudioBuffer<float>& chunk, int channels, int n) noexcept = 0;

private:
    void run() override {}

    void processInChunks (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept override;
    void processChunk (juce::AudioBuffer<float>& chunk, bool bypassed) noexcept;
    void clearSignalState() noexcept;
    void buildEngine (double sampleRate);

    RawParameter inputGainDb, outputGainDb, levelMatchSwitch;

    std::unique_ptr<ProductEngine> engine;
    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;
    int preparedChannels = 2;
    std::atomic<bool> resetRequested { false };
    ChunkChain chain { meterFeed };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OversampledProcessor)
};

} // namespace vantorel
