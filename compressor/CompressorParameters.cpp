/*
 * Builds the Compressor's host parameter layout and turns the parameters' current raw values into
 * CompressorSettings for the engine. Choice parameters hold indices; read looks each index up in
 * its table row (response times, preamp offset and drive, focus bands, tape character, air,
 * oversampling factor), so the engine receives numbers rather than labels.
 */
#include "CompressorParameters.h"

#include "../shared/processor/ChoiceRows.h"
#include "CompressorChoiceTables.h"

namespace vantorel::compressor
{
namespace
{
// A skew below 1 gives more of the knob's travel to the low end of 1.5 to 10.
constexpr float ratioSkew = 0.7f;
constexpr double airPercentScale = 100.0;

// A range of 0 to 100 in whole steps, shown through percentAttributes.
std::unique_ptr<juce::AudioParameterFloat> makePercent (const char* identifier, const char* name, float defaultPercent)
{
    return std::make_unique<juce::AudioParameterFloat> (
        params::idOf (identifier), name, juce::NormalisableRange<float> (0.0f, 100.0f, 1.0f), defaultPercent,
        percentAttributes());
}
} // namespace

juce::AudioParameterFloatAttributes percentAttributes()
{
    // For example, 40.4 displays as "40 %", and typed "55 %" reads as 55 through getDoubleValue.
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([] (float value, int) { return juce::String (juce::roundToInt (value)) + " %"; })
        .withValueFromStringFunction ([] (const juce::String& text) { return static_cast<float> (text.getDoubleValue()); });
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace params;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeGain (paramIds::input, "Input"));
    layout.add (makePercent (paramIds::peak, "Peak Reduction", 40.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        idOf (paramIds::ratio), "Ratio", juce::NormalisableRange<float> (1.5f, 10.0f, 0.1f, ratioSkew), 2.5f));
    // The default index of each choice is its row in the matching table; here 2 is "Warm".
    layout.add (makeChoice (paramIds::response, "Response", labelsOf (responsePresets), 2));
    layout.add (makeChoice (paramIds::preamp, "Preamp", labelsOf (preampPresets), 1));
    layout.add (makePercent (paramIds::drive, "Tape Drive", 25.0f));
    layout.add (makeChoice (paramIds::focus, "Focus", labelsOf (focusPresets), 0));
    layout.add (makeChoice (paramIds::tape, "Tape", labelsOf (characterPresets), 5));
    layout.add (makeChoice (paramIds::air, "Air", labelsOf (airPresets), 0));
    layout.add (makePercent (paramIds::mix, "Mix", 100.0f));
    // The default, index 1, is labelled "8x"; read maps the index through oversamplingFactors.
    layout.add (makeChoice (paramIds::oversample, "Oversampling", { "4x", "8x", "16x" }, 1));
    layout.add (makeGain (paramIds::output, "Output"));
    addFrameSwitches (layout);

    return layout;
}

// Each RawParameter is bound by ID once here, so read performs no lookups by string.
SettingsReader::SettingsReader (juce::AudioProcessorValueTreeState& tree)
    : peak (tree, paramIds::peak),
      ratio (tree, paramIds::ratio),
      response (tree, paramIds::response),
      preamp (tree, paramIds::preamp),
      drive (tree, paramIds::drive),
      focus (tree, paramIds::focus),
      tape (tree, paramIds::tape),
      air (tree, paramIds::air),
      mix (tree, paramIds::mix),
      oversample (tree, paramIds::oversample)
{
}

CompressorSettings SettingsReader::read() const noexcept
{
    CompressorSettings s;
    s.peak = peak.load();
    s.ratio = ratio.load();

    const auto& responseRow = rowOf (responsePresets, response.load());
    s.attackMs = responseRow.attackMs;
    s.releaseMs = responseRow.releaseMs;

    const auto& preampRow = rowOf (preampPresets, preamp.load());
    s.preampGainDb = preampRow.inputOffsetDb;
    s.preampDriveDb = preampRow.drive;

    s.tapeDrive = drive.load();

    const auto& focusRow = rowOf (focusPresets, focus.load());
    s.focusLow = focusRow.low;
    s.focusMid = focusRow.mid;
    s.focusHigh = focusRow.high;

    const auto& tapeRow = rowOf (characterPresets, tape.load());
    s.characterValue = tapeRow.value;
    s.characterMode = tapeRow.mode;
    s.speedIps = tapeRow.ips;

    // Unlike the Machine's, the full air amount in dB (0..9), not a fraction of 9 dB.
    const auto& airRow = rowOf (airPresets, air.load());
    // The row's percent scales its dB; for example, percent 50 with dB 6 gives 3 dB.
    s.airDb = airRow.percent / airPercentScale * airRow.dB;
    s.deMud = airRow.deMud;

    s.mix = mix.load();
    s.oversamplingFactor = rowOf (oversamplingFactors, oversample.load());
    return s;
}

} // namespace vantorel::compressor
