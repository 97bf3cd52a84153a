/*
 * Compares every field exactly with ==, which the engine uses to skip recomputing unchanged
 * settings. A NaN field never equals itself, so settings holding one never compare equal.
 */
#include "CompressorSettings.h"

namespace vantorel::compressor
{

bool CompressorSettings::operator== (const CompressorSettings& o) const noexcept
{
    return peak == o.peak && ratio == o.ratio && attackMs == o.attackMs && releaseMs == o.releaseMs
        && preampGainDb == o.preampGainDb && preampDriveDb == o.preampDriveDb && tapeDrive == o.tapeDrive
        && characterValue == o.characterValue && focusLow == o.focusLow && focusMid == o.focusMid
        && focusHigh == o.focusHigh && speedIps == o.speedIps && characterMode == o.characterMode
        && airDb == o.airDb && deMud == o.deMud && mix == o.mix && oversamplingFactor == o.oversamplingFactor;
}

} // namespace vantorel::compressor
