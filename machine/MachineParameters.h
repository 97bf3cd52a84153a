#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vantorel::machine
{

namespace paramIds
{
inline constexpr const char* input = "input";
inline constexpr const char* preamp = "preamp";
inline constexpr const char* speed = "speed";
inline constexpr const char* character = "character";
inline constexpr const char* compression = "compression";
inline constexpr const char* air = "air";
inline constexpr const char* wowFlutter = "wowflutter";
inline constexpr const char* oversample = "oversample";
inline constexpr const char* output = "output";
inline constexpr const char* levelMatch = "levelmatch";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* internalBypass = "intbypass";
} // namespace paramIds

/** The Machine's twelve parameters, in the order hosts list them. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace vantorel::machine
