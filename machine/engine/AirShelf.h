#pragma once

#include "machine/engine/common/Biquad.h"

namespace vantorel::machine
{

/** The air stage's high shelf: up to 9 dB at min (0.45 fs, 12 kHz), bypassed when negligible. */
struct AirShelf
{
    BiquadCoeffs coeffs;
    double gainDb = 0.0;
    bool active = false;

    /** Designs the shelf for an air amount (0..1, clamped) at a rate. An inactive shelf keeps
        its previous coefficients. */
    void update (double air, double sampleRate) noexcept;
};

} // namespace vantorel::machine
