#pragma once

#include "../shared/processor/ParameterHelpers.h"
#include "engine/CompressorSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vantorel::compressor
{

namespace paramIds
{
using namespace commonParamIds;
inline constexpr const char* peak = "comppeak";
inline constexpr const char* ratio = "compratio";
inline constexpr const char* response = "compresp";
inline constexpr const char* preamp = "comppreamp";
inline constexpr const char* drive = "compdrive";
inline constexpr const char* focus = "compfocus";
inline constexpr const char* tape = "comptape";
inline constexpr const char* air = "compair";
inline constexpr const char* mix = "compmix";
} // namespace paramIds

/** The Compressor's fifteen parameters, in the order hosts list them. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Texts of the percent parameters: the value rounded, then " %"; typed text is read by its
    leading number, with or without the sign. */
juce::AudioParameterFloatAttributes percentAttributes();

/** The parameters the engine reads at every chunk, looked up once. Audio thread: lock- and
    allocation-free; non-finite raw values read as the parameters' defaults. */
class SettingsReader
{
public:
    explicit SettingsReader (juce::AudioProcessorValueTreeState& tree);

    /** Raw values and table rows only; the engine applies ranges and clamps. */
    CompressorSettings read() const noexcept;

private:
    RawParameter peak, ratio, response, preamp, drive, focus, tape, air, mix, oversample;
};

} // namespace vantorel::compressor
