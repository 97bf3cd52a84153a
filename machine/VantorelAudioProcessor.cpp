#include "VantorelAudioProcessor.h"

#include "MachineParameters.h"
#include "VantorelAudioProcessorEditor.h"
#include "engine/MachineEngine.h"

namespace vantorel::machine
{
VantorelAudioProcessor::VantorelAudioProcessor()
    : ProductProcessor ({ "Vantorel Machine", "machine" }, createParameterLayout())
{
    levelMatchValue = parameters.getRawParameterValue (paramIds::levelMatch);
    inputGainDb = parameters.getRawParameterValue (paramIds::input);
    outputGainDb = parameters.getRawParameterValue (paramIds::output);
}

VantorelAudioProcessor::~VantorelAudioProcessor()
{
    // The builder may be waiting without a time limit: ask it to exit, then wake it. A build in
    // progress gives up at its next step; wait for that however long it takes, since a builder
    // killed mid-build takes the host down with it, and a slower close harms nothing.
    signalThreadShouldExit();
    rebuildEvent.signal();
    stopThread (-1);

    deletePendingEngine();
    deleteRetiredEngines();
}

juce::AudioProcessorEditor* VantorelAudioProcessor::createEditor()
{
    return new VantorelAudioProcessorEditor (*this);
}

} // namespace vantorel::machine
