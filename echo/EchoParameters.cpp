/*
 * Builds the Echo's parameter layout and the text forms its fields show and read back. The percent
 * fields share one pair of text functions over a 0 to 1 range. The wow speed is shown and typed as
 * a period in milliseconds. The choice fields take their labels from the engine's tables. The
 * layout lists the parameters in the order they are added, and the shared frame switches come
 * last.
 */
#include "EchoParameters.h"

#include "engine/EchoTables.h"
#include "shared/processor/ChoiceRows.h"
#include "shared/processor/ParameterHelpers.h"

#include <cmath>

namespace vantorel::echo
{
namespace
{
constexpr float percentPerUnit = 100.0f;
constexpr float unitPerPercent = 0.01f;
constexpr float msPerSecond = 1000.0f;
constexpr float slowestShownHz = 0.01f;
// At or below 0.01 Hz the period shows as this fixed value instead of a division by a rate near
// zero. It equals 1000 / 0.01, so the text does not jump at the border.
constexpr int periodShownBelowSlowestMs = 100000;

// Echo time runs from 20 to 2000 ms in 1 ms steps. A skew below 1 gives the short times more of
// the knob's travel.
constexpr float echoTimeMinMs = 20.0f, echoTimeMaxMs = 2000.0f, echoTimeStepMs = 1.0f;
constexpr float echoTimeSkew = 0.35f, echoTimeDefaultMs = 350.0f;
// Wow speed spans 0.15 to 10 Hz, which lies inside the 0.05 to 20 Hz that the core clamps the rate
// to.
constexpr float wowRateMinHz = 0.15f, wowRateMaxHz = 10.0f, wowRateStepHz = 0.001f;
constexpr float wowRateSkew = 0.35f, wowRateDefaultHz = 0.7f;
constexpr float unitStep = 0.01f;
// Default rows of two choices: row 1 of the oversampling labels { "4x", "8x", "16x" } is 8x.
constexpr int balancedCharacterRow = 5;
constexpr int eightTimesRow = 1;

using params::idOf;
using params::labelsOf;
using params::makeChoice;
using params::makeGain;

// The percent fields' text pair: 0.35 shows as "35 %", and "35 %" reads back as 0.35.
juce::AudioParameterFloatAttributes percentAttributes()
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([] (float v, int) { return valueText::percent (v); })
        .withValueFromStringFunction ([] (const juce::String& t) { return valueText::fromPercent (t); });
}

// A 0 to 1 field in steps of 0.01, so each step is one shown percent.
std::unique_ptr<juce::AudioParameterFloat> makePercent (const char* identifier, const char* name, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (
        idOf (identifier), name, juce::NormalisableRange<float> (0.0f, 1.0f, unitStep), defaultValue, percentAttributes());
}

// Built once when the code is loaded, before any processor exists.
const juce::StringArray echoSyncChoices = labelsOf (syncDivisions);
const juce::StringArray echoHeadsChoices = labelsOf (headPatterns);
} // namespace

namespace valueText
{
juce::String percent (float value)
{
    // Rounded to the nearest whole percent, so 0.355 shows as "36 %".
    return juce::String (juce::roundToInt (value * percentPerUnit)) + " %";
}

juce::String signedPercent (float value)
{
    const int n = juce::roundToInt (value * percentPerUnit);
    // Only a value that rounds to 1 or more gets a "+". A negative one already carries its "-"
    // from the number, and anything that rounds to 0 (such as -0.004) shows as "0 %".
    return (n >= 1 ? "+" : "") + juce::String (n) + " %";
}

float fromPercent (const juce::String& text)
{
    // getDoubleValue reads the leading number, so "35" and "35 %" both give 0.35, and text with no
    // number gives 0.
    return static_cast<float> (text.getDoubleValue()) * unitPerPercent;
}

juce::String period (float hertz)
{
    // 0.7 Hz gives 1000 / 0.7 = 1428.6, shown as "1429 ms"; 0.15 Hz gives "6667 ms".
    const int ms = hertz > slowestShownHz ? juce::roundToInt (msPerSecond / hertz) : periodShownBelowSlowestMs;
    return juce::String (ms) + " ms";
}

float fromPeriod (const juce::String& text)
{
    const auto ms = static_cast<float> (text.getDoubleValue());
    // Written so that zero, a negative period and NaN all fall through to the fastest rate instead
    // of a division by zero or a negative rate. "500 ms" gives 2 Hz.
    if (! (ms > 0.0f))
        return wowRateMaxHz;
    return msPerSecond / ms;
}
} // namespace valueText

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeGain (paramIds::input, "Input"));
    // Echo time defaults to 350 ms.
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        idOf (paramIds::echoTime), "Echo Time",
        juce::NormalisableRange<float> (echoTimeMinMs, echoTimeMaxMs, echoTimeStepMs, echoTimeSkew), echoTimeDefaultMs));
    // Sync starts on row 0, the only row on which the editor leaves the time knob enabled.
    layout.add (makeChoice (paramIds::echoSync, "Echo Sync", echoSyncChoices, 0));
    layout.add (makePercent (paramIds::feedback, "Feedback", 0.35f));
    layout.add (makePercent (paramIds::mix, "Echo Mix", 0.35f));
    layout.add (makePercent (paramIds::drive, "Record Drive", 0.35f));
    layout.add (makeChoice (paramIds::character, "Echo Character", labelsOf (characterPresets), balancedCharacterRow));
    layout.add (makePercent (paramIds::wowDepth, "Wow Depth", 0.25f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        idOf (paramIds::wowRate), "Wow Speed",
        juce::NormalisableRange<float> (wowRateMinHz, wowRateMaxHz, wowRateStepHz, wowRateSkew), wowRateDefaultHz,
        juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction ([] (float v, int) { return valueText::period (v); })
            .withValueFromStringFunction ([] (const juce::String& t) { return valueText::fromPeriod (t); })));
    // Tone spans -1 to 1. It shows as a signed percent and reads back through fromPercent, so "-35
    // %" gives -0.35.
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        idOf (paramIds::tone), "Echo Tone", juce::NormalisableRange<float> (-1.0f, 1.0f, unitStep), 0.0f,
        juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction ([] (float v, int) { return valueText::signedPercent (v); })
            .withValueFromStringFunction ([] (const juce::String& t) { return valueText::fromPercent (t); })));
    layout.add (makeChoice (paramIds::compression, "Tape Compression", labelsOf (tapeCompPresets), 0));
    layout.add (makeChoice (paramIds::heads, "Heads", echoHeadsChoices, 0));
    layout.add (makePercent (paramIds::ducking, "Ducking", 0.0f));
    // The processor maps the chosen row through oversamplingFactors, and the engine then takes a
    // factor class from that factor.
    layout.add (makeChoice (paramIds::oversample, "Oversampling", { "4x", "8x", "16x" }, eightTimesRow));
    layout.add (makeGain (paramIds::output, "Output"));
    // The shared frame switches are added after the Echo's own parameters.
    params::addFrameSwitches (layout);

    return layout;
}

} // namespace vantorel::echo
