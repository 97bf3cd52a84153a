#include "VantorelAudioProcessor.h"

#include "../shared/processor/ProcessorFrame.h"
#include "MachineParameters.h"
#include "VantorelAudioProcessorEditor.h"
#include "engine/MachineEngine.h"

namespace vantorel::machine
{
namespace
{
constexpr const char* productName = "Vantorel Machine";
constexpr const char* productId = "machine";
constexpr const char* versionText = "1.08";
constexpr int buildNumber = 108;
constexpr int builderStopTimeoutMs = 2000;
} // namespace

VantorelAudioProcessor::VantorelAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      juce::Thread ("Vantorel Engine Builder"),
      parameters (*this, nullptr, "PARAMS", createParameterLayout()),
      onlineServices (productId, productName, versionText, buildNumber)
{
    bypassParam = frame::findBoolParameter (parameters, paramIds::bypass);
    internalBypassParam = frame::findBoolParameter (parameters, paramIds::internalBypass);
    levelMatchValue = parameters.getRawParameterValue (paramIds::levelMatch);
    inputGainDb = parameters.getRawParameterValue (paramIds::input);
    outputGainDb = parameters.getRawParameterValue (paramIds::output);

    onlineServices.loadSettings();
    onlineServices.saveSettings();
    onlineServices.startServiceThread();
}

VantorelAudioProcessor::~VantorelAudioProcessor()
{
    // The builder may be waiting without a time limit: ask it to exit, then wake it.
    signalThreadShouldExit();
    rebuildEvent.signal();
    stopThread (builderStopTimeoutMs);

    deletePendingEngine();
    deleteRetiredEngines();
}

const juce::String VantorelAudioProcessor::getName() const
{
    return productName;
}

void VantorelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    processInChunks (buffer, frame::isBypassed (getBypassParameter(), internalBypassParam));
}

void VantorelAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    processInChunks (buffer, true);
}

juce::AudioProcessorEditor* VantorelAudioProcessor::createEditor()
{
    return new VantorelAudioProcessorEditor (*this);
}

void VantorelAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    frame::saveState (parameters, destination);
}

void VantorelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    frame::restoreState (parameters, data, sizeInBytes);
}

bool VantorelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return frame::isLayoutSupported (layout);
}

} // namespace vantorel::machine
