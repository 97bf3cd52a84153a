#pragma once

namespace vantorel::dsp
{

/** One second-order section normalised so that a0 = 1.

    Consumers run an active section in direct form I with their own x1, x2, y1, y2; an inactive
    section leaves both the signal and its state untouched.
*/
struct ShelfCoeffs
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    bool active = false;
};

/** Direct-form-I state of one section. */
struct SectionState
{
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;
};

/** Runs one section on one sample (direct form I) and advances its state. Works for any
    coefficient record with b0, b1, b2, a1 and a2 members. */
template <typename Coeffs>
inline double runSection (const Coeffs& c, SectionState& s, double x) noexcept
{
    const double y = c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

/** The cookbook high shelf with Q = 1/sqrt(2); always active. It checks nothing: a caller that
    needs no shelf clears `active` instead of calling it. */
ShelfCoeffs designHighShelf (double frequencyHz, double gainDb, double sampleRate) noexcept;

} // namespace vantorel::dsp
