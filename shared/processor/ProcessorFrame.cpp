#include "ProcessorFrame.h"

#include <algorithm>
#include <cmath>

namespace vantorel::frame
{
namespace
{
// A saved state is a root element with one child per parameter: a few kilobytes at most. JUCE's
// XML parser recurses once per nesting level and slows down with depth, so a damaged blob that
// nests deeply could exhaust the host thread's stack; such text is refused before it is parsed.
// Every element opens with a '<', so bounding their count bounds the depth.
constexpr std::size_t maxStateTextBytes = 64 * 1024;
constexpr std::size_t maxStateTagOpenings = 256;

// The header JUCE's binary XML wrapper puts before the text: a magic number and the text length.
constexpr std::size_t stateHeaderBytes = 8;
constexpr std::uint32_t stateMagic = 0x21324356;

/** Whether a blob is too large or holds too many elements to be one of our states. Looks at the
    same text that getXmlFromBinary would parse; a blob it would refuse anyway passes here. */
bool isImplausiblyLargeState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= (int) stateHeaderBytes)
        return false;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return false;

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (declaredLength <= 0)
        return false;

    const auto textBytes = (std::size_t) std::min (sizeInBytes - (int) stateHeaderBytes, declaredLength);

    if (textBytes > maxStateTextBytes)
        return true;

    const auto* text = bytes + stateHeaderBytes;
    return (std::size_t) std::count (text, text + textBytes, '<') > maxStateTagOpenings;
}

// JUCE reads an attribute named "base64:" and a property name as that property's binary data,
// allocated at the size written at its start before anything is checked. Saved states hold none.
constexpr const char* binaryAttributePrefix = "base64:";

/** Whether some element carries an attribute that JUCE would misread: one name twice (JUCE keeps
    both; a parameter takes the first and the next save writes the last, so the session would
    reopen with another value than it played) or binary data (a negative size is an impossible
    allocation, a huge one takes the machine's memory). */
bool hasMisreadAttributes (const juce::XmlElement& element)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto& name = element.getAttributeName (i);

        if (name.startsWith (binaryAttributePrefix))
            return true;

        for (int j = 0; j < i; ++j)
            if (element.getAttributeName (j) == name)
                return true;
    }

    for (const auto* child : element.getChildIterator())
        if (hasMisreadAttributes (*child))
            return true;

    return false;
}

/** A "value" that is not a number would reach the parameter as such; the parameter keeps its value
    instead, as when its entry is missing. Infinities stay: the parameter clamps them. */
void keepCurrentValuesForNaN (juce::AudioProcessorValueTreeState& tree, juce::ValueTree& newState)
{
    static const juce::Identifier idKey ("id"), valueKey ("value");

    for (int i = newState.getNumChildren(); --i >= 0;)
    {
        auto child = newState.getChild (i);

        if (! child.hasProperty (valueKey) || ! std::isnan ((double) child.getProperty (valueKey)))
            continue;

        if (const auto* current = tree.getRawParameterValue (child.getProperty (idKey).toString()))
            child.setProperty (valueKey, current->load(), nullptr);
        else
            newState.removeChild (i, nullptr);
    }
}
} // namespace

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
    if (isImplausiblyLargeState (data, sizeInBytes))
        return;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (tree.state.getType()) || hasMisreadAttributes (*xml))
        return;

    auto newState = juce::ValueTree::fromXml (*xml);
    keepCurrentValuesForNaN (tree, newState);
    tree.replaceState (newState);
}

} // namespace vantorel::frame
