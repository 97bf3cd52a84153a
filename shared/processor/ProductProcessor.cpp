/*
 * Implements the processor frame every product shares. The constructor builds the parameter tree
 * and online services, then caches the two bypass switches. It then reads, rewrites and starts the
 * online services, in that order. Each host block goes to processInChunks with a bypass decision,
 * and the state and bus layout questions are passed on to the frame helpers.
 */
#include "ProductProcessor.h"

#include "ParameterHelpers.h"
#include "ProcessorFrame.h"

namespace vantorel
{
namespace
{
constexpr const char* versionText = "1.08";
// Passed to the services as their current build, which they compare against the latest release's
// build number to decide whether an update is offered.
constexpr int buildNumber = 108;
constexpr const char* builderThreadName = "Vantorel Engine Builder";
} // namespace

ProductProcessor::ProductProcessor (const ProductIdentity& productIdentity,
                                    juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      juce::Thread (builderThreadName),
      parameters (*this, nullptr, "PARAMS", std::move (layout)),
      onlineServices (productIdentity.id, productIdentity.name, versionText, buildNumber),
      identity (productIdentity)
{
    // Either pointer stays null when the layout lacks that id or gives it a non-boolean type, and
    // getBypassParameter then hands the host null.
    bypassParam = frame::findBoolParameter (parameters, commonParamIds::bypass);
    internalBypassParam = frame::findBoolParameter (parameters, commonParamIds::internalBypass);

    // Loading first means the save that follows writes back the values read plus any newly made
    // install id, and the service thread starts only after loadSettings, as it requires.
    onlineServices.loadSettings();
    onlineServices.saveSettings();
    onlineServices.startServiceThread();
}

const juce::String ProductProcessor::getName() const
{
    return identity.name;
}

void ProductProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    // The decision is taken once per host block from both the host's and the editor's switch.
    processInChunks (buffer, frame::isBypassed (getBypassParameter(), internalBypassParam));
}

void ProductProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    // The host's own bypass call still runs the product's path, only with the decision forced on.
    processInChunks (buffer, true);
}

void ProductProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    frame::saveState (parameters, destination);
}

void ProductProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    frame::restoreState (parameters, data, sizeInBytes);
}

bool ProductProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return frame::isLayoutSupported (layout);
}

} // namespace vantorel
