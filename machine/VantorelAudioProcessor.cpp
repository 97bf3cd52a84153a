#include "VantorelAudioProcessor.h"

#include "MachineParameters.h"
#include "VantorelAudioProcessorEditor.h"
#include "engine/MachineEngine.h"

namespace vantorel::machine
{
namespace
{
constexpr int builderStopTimeoutMs = 2000;
} // namespace

VantorelAudioProcessor::VantorelAudioProcessor()
    : ProductProcessor ({ "Vantorel Machine", "machine" }, createParameterLayout())
{
    levelMatchValue = parameters.getRawParameterValue (paramIds::levelMatch);
    inputGainDb = parameters.getRawParameterValue (paramIds::input);
    outputGainDb = parameters.getRawParameterValue (paramIds::output);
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

juce::AudioProcessorEditor* VantorelAudioProcessor::createEditor()
{
    return new VantorelAudioProcessorEditor (*this);
}

} // namespace vantorel::machine
