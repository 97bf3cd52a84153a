#pragma once

#include "shared/dsp/ShelfDesign.h"

#include <cmath>

namespace vantorel::dsp
{

/** A section's gain at DC, in dB. */
inline double dcGainDb (const ShelfCoeffs& c)
{
    return 20.0 * std::log10 (std::abs ((c.b0 + c.b1 + c.b2) / (1.0 + c.a1 + c.a2)));
}

/** A section's gain at the Nyquist frequency, in dB. */
inline double nyquistGainDb (const ShelfCoeffs& c)
{
    return 20.0 * std::log10 (std::abs ((c.b0 - c.b1 + c.b2) / (1.0 - c.a1 + c.a2)));
}

} // namespace vantorel::dsp
