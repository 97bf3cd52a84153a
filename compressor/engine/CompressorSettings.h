#pragma once

#include "../../shared/processor/ChoiceRows.h"

namespace vantorel::compressor
{

/** What the engine takes at every chunk: raw parameter values and table rows, unclamped. The
    defaults are what a new engine starts with. */
struct CompressorSettings
{
    double peak = 0.0;          ///< peak reduction, percent
    double ratio = 2.5;
    double attackMs = 6.0;
    double releaseMs = 700.0;
    double preampGainDb = 0.0;
    double preampDriveDb = 0.0;
    double tapeDrive = 0.0;     ///< percent
    double characterValue = 100.0;
    double focusLow = 0.0;
    double focusMid = 0.0;
    double focusHigh = 0.0;
    double speedIps = 15.0;
    CharacterMode characterMode = characterModes::balanced;
    double airDb = 0.0;
    double deMud = 0.0;         ///< percent
    double mix = 100.0;         ///< percent
    int oversamplingFactor = 8;

    bool operator== (const CompressorSettings& other) const noexcept;
    bool operator!= (const CompressorSettings& other) const noexcept { return ! (*this == other); }
};

} // namespace vantorel::compressor
