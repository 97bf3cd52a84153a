#pragma once

#include "../shared/processor/ParameterHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vantorel::machine
{

namespace paramIds
{
using namespace commonParamIds;
inline constexpr const char* preamp = "preamp";
inline constexpr const char* speed = "speed";
inline constexpr const char* character = "character";
inline constexpr const char* compression = "compression";
inline constexpr const char* air = "air";
inline constexpr const char* wowFlutter = "wowflutter";
} // namespace paramIds

/** The Machine's twelve parameters, in the order hosts list them. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace vantorel::machine
