#pragma once

#include "SaturationTable.h"

#include <cmath>

namespace vantorel::dsp
{

/** The tape curve with first-order antiderivative anti-aliasing, one channel's state.

    Each output is the curve's mean between the previous and the current input,
    (F(x) - F(xp)) / (x - xp), with F the table's integral; when the input hardly moves the curve
    is taken directly at the midpoint. F(xp) is kept from the previous sample and the last direct
    evaluation is remembered, which saves work without changing any result.
*/
class AdaaSaturator
{
public:
    /** Inputs closer than this use the curve at the midpoint. */
    static constexpr double nearlyStillInput = 1e-5;

    /** Starts at rest at x (the curve's bias), as if x had been the input for ever. */
    void restAt (const SaturationTable& table, double x) noexcept
    {
        previous = x;
        previousIntegral = lookupAntiderivative (table, x);
    }

    /** Carries the previous input over to a new bias, so that a change of bias is no step in
        the input (an input at rest on the old bias lands exactly on the new one). */
    void moveBias (const SaturationTable& table, double oldBias, double newBias) noexcept
    {
        restAt (table, (previous - oldBias) + newBias);
    }

    double process (const SaturationTable& table, double x) noexcept
    {
        const auto integral = lookupAntiderivative (table, x);
        const auto difference = x - previous;
        double y;

        if (std::abs (difference) < nearlyStillInput)
            y = curveAt (0.5 * (x + previous));
        else
            y = (integral - previousIntegral) / difference;

        previous = x;
        previousIntegral = integral;
        return y;
    }

    double getPrevious() const noexcept { return previous; }

private:
    double curveAt (double m) noexcept
    {
        if (m != lastMidpoint) // silence sits on one point: the curve is evaluated once
        {
            lastMidpoint = m;
            lastCurve = saturationCurve (m);
        }

        return lastCurve;
    }

    double previous = 0.0;
    double previousIntegral = 0.0;
    double lastMidpoint = std::nan ("");
    double lastCurve = 0.0;
};

} // namespace vantorel::dsp
