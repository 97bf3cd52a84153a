#include "MachineParameters.h"

#include "MachineChoiceTables.h"

namespace vantorel::machine
{
namespace
{
constexpr int versionHint = 1;
constexpr float gainRangeDb = 24.0f;
constexpr float gainStepDb = 0.1f;

juce::ParameterID idOf (const char* identifier)
{
    return { identifier, versionHint };
}

template <typename Table>
juce::StringArray labelsOf (const Table& table)
{
    juce::StringArray labels;

    for (const auto& row : table)
        labels.add (row.label);

    return labels;
}

std::unique_ptr<juce::AudioParameterFloat> makeGain (const char* identifier, const char* name)
{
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
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeGain (paramIds::input, "Input"));
    layout.add (makeChoice (paramIds::preamp, "Preamp", labelsOf (preampPresets), 1));
    layout.add (makeChoice (paramIds::speed, "Tape Speed", { "3.75 ips", "7.5 ips", "15 ips", "30 ips" }, 2));
    layout.add (makeChoice (paramIds::character, "Tape Character", labelsOf (characterPresets), 5));
    layout.add (makeChoice (paramIds::compression, "Tape Compression", labelsOf (compressionPresets), 1));
    layout.add (makeChoice (paramIds::air, "Air", labelsOf (airPresets), 1));
    layout.add (makeChoice (paramIds::wowFlutter, "Wow & Flutter", labelsOf (wowFlutterPresets), 0));
    layout.add (makeChoice (paramIds::oversample, "Oversampling", { "4x", "8x" }, 1));
    layout.add (makeGain (paramIds::output, "Output"));
    layout.add (std::make_unique<juce::AudioParameterBool> (idOf (paramIds::levelMatch), "Level Match", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (idOf (paramIds::bypass), "Bypass", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (idOf (paramIds::internalBypass), "Effect Bypass", false));

    return layout;
}

} // namespace vantorel::machine
