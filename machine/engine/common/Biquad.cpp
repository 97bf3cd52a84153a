/*
 * Turns a frequency, Q and sample rate into biquad coefficients already divided by a0. angleOf
 * supplies cos w0 and alpha; the low-, high- and all-pass designs pass their numerators to
 * withSharedPoles, which adds the common denominator, while the peaking design normalises by its
 * own a0.
 */
#include "machine/engine/common/Biquad.h"

#include <cmath>

namespace vantorel::machine
{

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double identityGainLimitDb = 1e-9;

struct Angle
{
    double cosW0;
    double alpha;
};

Angle angleOf (double frequencyHz, double q, double sampleRate) noexcept
{
    const double w0 = twoPi * frequencyHz / sampleRate;
    return {std::cos (w0), std::sin (w0) / (2.0 * q)};
}

// Low-, high- and all-pass share their poles.
BiquadCoeffs withSharedPoles (double b0, double b1, double b2, const Angle& a) noexcept
{
    BiquadCoeffs c;
    c.b0 = b0;
    c.b1 = b1;
    c.b2 = b2;
    // a0 is 1 + alpha here, so dividing every coefficient by it leaves a0 = 1.
    c.a1 = -2.0 * a.cosW0 / (1.0 + a.alpha);
    c.a2 = (1.0 - a.alpha) / (1.0 + a.alpha);
    return c;
}
} // namespace

BiquadCoeffs designCookbookLowPass (double frequencyHz, double q, double sampleRate) noexcept
{
    const auto a = angleOf (frequencyHz, q, sampleRate);
    const double outer = (1.0 - a.cosW0) / 2.0 / (1.0 + a.alpha);
    return withSharedPoles (outer, (1.0 - a.cosW0) / (1.0 + a.alpha), outer, a);
}

BiquadCoeffs designCookbookHighPass (double frequencyHz, double q, double sampleRate) noexcept
{
    const auto a = angleOf (frequencyHz, q, sampleRate);
    const double outer = (1.0 + a.cosW0) / 2.0 / (1.0 + a.alpha);
    return withSharedPoles (outer, -(1.0 + a.cosW0) / (1.0 + a.alpha), outer, a);
}

BiquadCoeffs designCookbookAllPass (double frequencyHz, double q, double sampleRate) noexcept
{
    const auto a = angleOf (frequencyHz, q, sampleRate);
    // The all-pass numerator is the denominator reversed: b0 equals a2, b1 equals a1 and b2 is 1.
    return withSharedPoles ((1.0 - a.alpha) / (1.0 + a.alpha), -2.0 * a.cosW0 / (1.0 + a.alpha), 1.0, a);
}

BiquadCoeffs designCookbookPeaking (double frequencyHz, double q, double gainDb, double sampleRate) noexcept
{
    if (std::abs (gainDb) < identityGainLimitDb)
        return {};

    const auto a = angleOf (frequencyHz, q, sampleRate);
    // g is the amplitude, the square root of the linear gain: 6 dB gives 10^0.15, about 1.41.
    const double g = std::pow (10.0, gainDb / 40.0);
    const double norm = 1.0 + a.alpha / g;

    BiquadCoeffs c;
    c.b0 = (1.0 + a.alpha * g) / norm;
    c.b1 = -2.0 * a.cosW0 / norm;
    c.b2 = (1.0 - a.alpha * g) / norm;
    // Numerator and denominator share -2 cos w0 over the same norm, so a1 equals b1.
    c.a1 = c.b1;
    c.a2 = (1.0 - a.alpha / g) / norm;
    return c;
}

} // namespace vantorel::machine
