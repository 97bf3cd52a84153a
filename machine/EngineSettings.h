#pragma once

#include "../shared/processor/ChoiceRows.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vantorel::machine
{

/** The Machine's choice parameters mapped through their rows, handed to the tape engine. */
struct EngineSettings
{
    double inputOffsetDb = 0.0;
    double drive = 0.0;
    double characterValue = 100.0;
    double speedIps = 15.0;
    double compression = 0.0;
    double air = 0.0;
    double wowFlutter = 0.0;
    int oversamplingFactor = 4;
    CharacterMode characterMode = characterModes::balanced;
};

/** Reads the seven choices through their atomic raw values; lock- and allocation-free, so the
    audio thread may call it. The reads are not one snapshot: a concurrent change may be half
    seen, which the next chunk corrects. */
EngineSettings readEngineSettings (const juce::AudioProcessorValueTreeState& parameters) noexcept;

} // namespace vantorel::machine
