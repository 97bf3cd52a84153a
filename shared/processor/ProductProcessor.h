#pragma once

#include "../services/OnlineServices.h"
#include "../ui/MeterFeed.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vantorel
{

/** The names a product gives its processor and its online services. */
struct ProductIdentity
{
    const char* name; ///< "Vantorel Machine"
    const char* id;   ///< "machine"
};

/** What every product's processor answers alike: stereo or mono buses, the parameter tree
    `PARAMS` and its saved state, the online services, bypass (the host's "bypass" and the
    editor's "intbypass"), one empty program, no MIDI and no tail. Each block runs with
    denormals flushed and goes to the product's processInChunks with the bypass decision.

    The thread base carries the name "Vantorel Engine Builder"; a product that builds engines in
    the background starts it, the others never do. The constructor reads and writes the settings
    file and starts the service thread.
*/
class ProductProcessor : public juce::AudioProcessor,
                         public juce::Thread
{
public:
    ProductProcessor (const ProductIdentity& identity, juce::AudioProcessorValueTreeState::ParameterLayout layout);

    using juce::AudioProcessor::addListener;
    using juce::AudioProcessor::removeListener;

    const juce::String getName() const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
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

protected:
    /** The product's signal path for one host block (audio thread). */
    virtual void processInChunks (juce::AudioBuffer<float>& buffer, bool bypassed) = 0;

    juce::AudioProcessorValueTreeState parameters;
    OnlineServices onlineServices;
    MeterFeed meterFeed;

private:
    const ProductIdentity identity;
    juce::AudioParameterBool* bypassParam = nullptr;
    juce::AudioParameterBool* internalBypassParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductProcessor)
};

} // namespace vantorel
