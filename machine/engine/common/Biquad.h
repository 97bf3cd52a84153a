#pragma once

#include "shared/dsp/ShelfDesign.h"

namespace vantorel::machine
{

/** One second-order section normalised to a0 = 1. The default passes the signal unchanged. */
struct BiquadCoeffs
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** Direct-form-I memory of one section for one channel: x1, x2, y1, y2. */
using BiquadState = dsp::SectionState;

/** The sum of a section's memory: finite exactly when every entry is. */
inline double stateSum (const BiquadState& s) noexcept
{
    return s.x1 + s.x2 + s.y1 + s.y2;
}

// The Audio EQ Cookbook forms, with w0 = 2 pi f / fs and alpha = sin (w0) / (2 Q).
BiquadCoeffs designCookbookLowPass (double frequencyHz, double q, double sampleRate) noexcept;
BiquadCoeffs designCookbookHighPass (double frequencyHz, double q, double sampleRate) noexcept;
BiquadCoeffs designCookbookAllPass (double frequencyHz, double q, double sampleRate) noexcept;

/** Peaking section; a gain whose magnitude is below 1e-9 dB gives the identity section. */
BiquadCoeffs designCookbookPeaking (double frequencyHz, double q, double gainDb, double sampleRate) noexcept;

} // namespace vantorel::machine
