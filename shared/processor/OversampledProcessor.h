#pragma once

#include "DryDelay.h"
#include "LevelMatch.h"
#include "ParameterHelpers.h"
#include "../services/OnlineServices.h"
#include "../ui/MeterFeed.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace vantorel
{

/** What the frame needs from a product engine; the product's own hook does the rest. */
class ProductEngine
{
public:
    virtual ~ProductEngine() = default;

    /** The delay of the processed signal in base-rate samples; fixed for the engine's life. */
    virtual int getLatencySamples() const noexcept = 0;

    /** Clears all signal state (audio thread, no allocation). */
    virtual void reset() noexcept = 0;
};

/** The names a product gives its processor and its online services. */
struct ProductIdentity
{
    const char* name; ///< "Vantorel Compressor"
    const char* id;   ///< "compressor"
};

/** The processor of the products whose engine is built with all its oversamplers in
    prepareToPlay: gains, dry delay, meters, level match and bypass crossfade around an engine
    hook, with a latency that never depends on the oversampling choice.

    Threads: the host's audio thread runs processBlock / processBlockBypassed, which call the
    product's processEngine; prepareToPlay, releaseResources and the destructor run on a host
    thread while no audio runs. reset() may come from any thread while audio runs (the VST3
    wrapper calls it when processing stops): it only raises a flag that the audio thread takes
    at its next block. The thread base is never started.
*/
class OversampledProcessor : public juce::AudioProcessor,
                             public juce::Thread
{
public:
    OversampledProcessor (const ProductIdentity& identity,
                          juce::AudioProcessorValueTreeState::ParameterLayout layout);
    ~OversampledProcessor() override;

    using juce::AudioProcessor::addListener;
    using juce::AudioProcessor::removeListener;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParam; }
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    MeterFeed& getMeterFeed() noexcept { return meterFeed; }
    OnlineServices& getOnlineServices() noexcept { return onlineServices; }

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

    juce::AudioProcessorValueTreeState parameters;
    OnlineServices onlineServices;
    MeterFeed meterFeed;

private:
    void run() override {}

    void processInChunks (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    void processChunk (juce::AudioBuffer<float>& chunk, bool bypassed) noexcept;
    void clearSignalState() noexcept;
    void buildEngine (double sampleRate);

    const ProductIdentity identity;
    juce::AudioParameterBool* bypassParam = nullptr;
    juce::AudioParameterBool* internalBypassParam = nullptr;
    RawParameter inputGainDb, outputGainDb, levelMatchSwitch;

    std::unique_ptr<ProductEngine> engine;
    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;
    int preparedChannels = 2;
    std::atomic<bool> resetRequested { false };

    juce::SmoothedValue<float> wetMix { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> inputGain { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> outputGain { 1.0f };
    LevelMatch levelMatch;
    DryDelay dryDelay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OversampledProcessor)
};

} // namespace vantorel
