#pragma once

#include "../shared/services/OnlineServices.h"
#include "../shared/ui/MeterFeed.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vantorel::machine
{

/** The Machine's processor: one per plug-in instance, created by the VST3 or LV2 wrapper. */
class VantorelAudioProcessor : public juce::AudioProcessor,
                               public juce::Thread
{
public:
    VantorelAudioProcessor();
    ~VantorelAudioProcessor() override;

    using juce::AudioProcessor::addListener;
    using juce::AudioProcessor::removeListener;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParam; }

    juce::AudioProcessorEditor* createEditor() override;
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

private:
    void run() override;
    void processInChunks (juce::AudioBuffer<float>& buffer, bool bypassed);

    juce::AudioProcessorValueTreeState parameters;
    OnlineServices onlineServices;
    juce::AudioParameterBool* bypassParam = nullptr;
    juce::AudioParameterBool* internalBypassParam = nullptr;
    MeterFeed meterFeed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelAudioProcessor)
};

} // namespace vantorel::machine
