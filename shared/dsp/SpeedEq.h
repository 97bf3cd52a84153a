#pragma once

#include "ShelfDesign.h"
#include "shared/dsp/CharacterMode.h"

namespace vantorel::dsp
{

/** A tape machine's record emphasis and playback losses as four shelf slots.

    The Machine runs the two emphasis slots before its tape core and the two loss slots after its
    voicing chain; each consumer keeps its own section states.
*/
struct SpeedEq
{
    ShelfCoeffs emphasisShelf1; ///< record-side treble lift at min(0.49 fs, 3180 Hz)
    ShelfCoeffs emphasisShelf2; ///< record-side top lift at min(0.49 fs, 12000 Hz)
    ShelfCoeffs lossShelf1;     ///< playback loss at half the loss corner
    ShelfCoeffs lossShelf2;     ///< remaining playback loss at the loss corner
};

/** Fills all four slots for a speed (ips), a tape family (any unknown family acts as balanced)
    and a character value (100 neutral). A sample rate of 0 or below, or not a number, leaves
    every slot inactive, since no section can be designed there. */
void configureSpeedEq (SpeedEq& eq,
                       CharacterMode characterMode,
                       double sampleRate,
                       double speedIps,
                       double characterValue) noexcept;

} // namespace vantorel::dsp
