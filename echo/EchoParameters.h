#pragma once

#include "shared/processor/ParameterHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vantorel::echo
{

namespace paramIds
{
inline constexpr const char* input = commonParamIds::input;
inline constexpr const char* echoTime = "echotime";
inline constexpr const char* echoSync = "echosync";
inline constexpr const char* feedback = "echofeedback";
inline constexpr const char* mix = "echomix";
inline constexpr const char* drive = "echodrive";
inline constexpr const char* character = "echocharacter";
inline constexpr const char* wowDepth = "echowow";
inline constexpr const char* wowRate = "echowowrate";
inline constexpr const char* tone = "echotone";
inline constexpr const char* compression = "echocomp";
inline constexpr const char* heads = "echoheads";
inline constexpr const char* ducking = "echoduck";
inline constexpr const char* oversample = commonParamIds::oversample;
inline constexpr const char* output = commonParamIds::output;
inline constexpr const char* levelMatch = commonParamIds::levelMatch;
inline constexpr const char* bypass = commonParamIds::bypass;
inline constexpr const char* internalBypass = commonParamIds::internalBypass;
} // namespace paramIds

/** The Echo's eighteen parameters, in the order hosts list them. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Text forms the Echo's parameters show and read back. */
namespace valueText
{
/** "35 %" for 0.35. */
juce::String percent (float value);
/** "+35 %", "-35 %", "0 %". */
juce::String signedPercent (float value);
/** A hundredth of the text's leading number ("35 %" gives 0.35). */
float fromPercent (const juce::String& text);
/** The period of a rate in hertz: "1429 ms" for 0.7 Hz. */
juce::String period (float hertz);
/** The rate in hertz of a typed period in milliseconds, the form the field shows ("1429 ms"
    gives 0.7 Hz); a period of zero or less asks for the fastest rate. */
float fromPeriod (const juce::String& text);
} // namespace valueText

} // namespace vantorel::echo
