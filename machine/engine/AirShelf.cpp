/*
 * Turns an air amount into a high-shelf boost and its biquad coefficients, and skips the design
 * when the boost is too small to matter.
 */
#include "machine/engine/AirShelf.h"

#include "shared/dsp/ShelfDesign.h"

#include <algorithm>

namespace vantorel::machine
{

namespace
{
constexpr double maxAirGainDb = 9.0;
constexpr double minActiveGainDb = 0.01;
constexpr double airCornerHz = 12000.0;
// Keeps the corner below Nyquist at low rates: at 22.05 kHz it becomes 9922.5 Hz, and at 44.1 kHz
// or more it stays at 12 kHz.
constexpr double airCornerNyquistRatio = 0.45;
} // namespace

void AirShelf::update (double air, double sampleRate) noexcept
{
    if (air < 0.0)
    {
        gainDb = 0.0;
        active = false;
    }
    else if (air > 1.0)
    {
        gainDb = maxAirGainDb;
        active = true;
    }
    else
    {
        gainDb = maxAirGainDb * air;
        // Example: air 0.5 gives 4.5 dB; air below about 0.0011 stays at or under 0.01 dB and
        // counts as off. A NaN amount fails every test and ends up inactive.
        active = gainDb > minActiveGainDb;
    }

    if (!active)
        return;

    const auto shelf =
        dsp::designHighShelf (std::min (airCornerNyquistRatio * sampleRate, airCornerHz), gainDb, sampleRate);
    coeffs = {shelf.b0, shelf.b1, shelf.b2, shelf.a1, shelf.a2};
}

} // namespace vantorel::machine
