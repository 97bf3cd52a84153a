/*
 * Builds the parameters every product shares, each identified through idOf with one version hint,
 * and binds a RawParameter to a tree's atomic value and its default in the same units.
 */
#include "ParameterHelpers.h"

namespace vantorel
{
namespace params
{
namespace
{
constexpr int versionHint = 1;
constexpr float gainRangeDb = 24.0f;
constexpr float gainStepDb = 0.1f;
} // namespace

juce::ParameterID idOf (const char* identifier)
{
    return { identifier, versionHint };
}

std::unique_ptr<juce::AudioParameterFloat> makeGain (const char* identifier, const char* name)
{
    // Snaps to tenths of a dB across ±24 dB, starting at 0 dB.
    return std::make_unique<juce::AudioParameterFloat> (
        idOf (identifier), name, juce::NormalisableRange<float> (-gainRangeDb, gainRangeDb, gainStepDb), 0.0f);
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice (const char* identifier,
                                                        const char* name,
                                                        const juce::StringArray& choices,
                                                        int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (idOf (identifier), name, choices, defaultIndex);
}

std::unique_ptr<juce::AudioParameterBool> makeSwitch (const char* identifier, const char* name)
{
    return std::make_unique<juce::AudioParameterBool> (idOf (identifier), name, false);
}

void addFrameSwitches (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    layout.add (makeSwitch (commonParamIds::levelMatch, "Level Match"));
    layout.add (makeSwitch (commonParamIds::bypass, "Bypass"));
    layout.add (makeSwitch (commonParamIds::internalBypass, "Effect Bypass"));
}
} // namespace params

RawParameter::RawParameter (juce::AudioProcessorValueTreeState& tree, const char* identifier)
    : raw (tree.getRawParameterValue (identifier))
{
    // load() dereferences raw with no check, so the identifier must name a parameter in the tree.
    jassert (raw != nullptr);

    // The stored default is normalised, so it is mapped into the raw value's units; a gain's
    // normalised 0.5 becomes 0 dB.
    if (auto* parameter = tree.getParameter (identifier))
        defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
}

} // namespace vantorel
