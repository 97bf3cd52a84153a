#include "ProcessorFrame.h"

namespace vantorel::frame
{

bool isLayoutSupported (const juce::AudioProcessor::BusesLayout& layout)
{
    const auto output = layout.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layout.getMainInputChannelSet() == output;
}

bool isBypassed (const juce::AudioProcessorParameter* hostBypass,
                 const juce::AudioProcessorParameter* internalBypass) noexcept
{
    constexpr float bypassThreshold = 0.5f;

    return (hostBypass != nullptr && hostBypass->getValue() >= bypassThreshold)
        || (internalBypass != nullptr && internalBypass->getValue() >= bypassThreshold);
}

juce::AudioParameterBool* findBoolParameter (juce::AudioProcessorValueTreeState& tree,
                                             const juce::String& parameterId)
{
    return dynamic_cast<juce::AudioParameterBool*> (tree.getParameter (parameterId));
}

void saveState (juce::AudioProcessorValueTreeState& tree, juce::MemoryBlock& destination)
{
    const auto state = tree.copyState();

    if (const auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

void restoreState (juce::AudioProcessorValueTreeState& tree, const void* data, int sizeInBytes)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (tree.state.getType()))
        return;

    tree.replaceState (juce::ValueTree::fromXml (*xml));
}

} // namespace vantorel::frame
