/*
 * Designs a cookbook high shelf and divides every coefficient by a0, so the record fits
 * ShelfCoeffs' a0 = 1 form. A is the square root of the linear gain, so +6 dB gives A ≈ 1.41.
 */
#include "ShelfDesign.h"

#include <cmath>

namespace vantorel::dsp
{

ShelfCoeffs designHighShelf (double frequencyHz, double gainDb, double sampleRate) noexcept
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double sqrtTwo = 1.4142135623730951;

    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = twoPi * frequencyHz / sampleRate;
    // With Q = 1/√2, sin(w0) / (2Q) reduces to sin(w0) / √2.
    const double alpha = std::sin (w0) / sqrtTwo;
    const double s = 2.0 * std::sqrt (A) * alpha;
    const double c = std::cos (w0);

    const double a0 = (A + 1.0) - (A - 1.0) * c + s;

    ShelfCoeffs out;
    out.b0 = A * ((A + 1.0) + (A - 1.0) * c + s) / a0;
    out.b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0;
    out.b2 = A * ((A + 1.0) + (A - 1.0) * c - s) / a0;
    out.a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c) / a0;
    out.a2 = ((A + 1.0) - (A - 1.0) * c - s) / a0;
    out.active = true;
    return out;
}

} // namespace vantorel::dsp
