#pragma once

#include <cmath>

namespace vantorel::dsp
{

/** A control value that an engine takes once per chunk and moves to sample by sample, so that
    turning a control reaches the signal as a glide of a few milliseconds, never as a step.

    A one-pole follower that lands exactly on its target once within `arrivedWithin` of it: a
    setting held steady gives the very value it would give without the glide. Callers pass
    finite targets. Plain inline code, no allocation; one thread at a time. */
struct Glide
{
    /** Within this of its target (relative, with 1 as the floor) the value has arrived. */
    static constexpr double arrivedWithin = 1e-9;

    double now = 0.0;
    double target = 0.0;
    double coefficient = 1.0; ///< share of the remaining distance covered each sample; 1 jumps

    /** The per-sample share for a time constant at a rate; 1 (no glide) when the two do not make
        a positive, finite number of samples. */
    static double coefficientFor (double timeConstantSeconds, double sampleRate) noexcept
    {
        const double samples = timeConstantSeconds * sampleRate;
        return samples > 0.0 && std::isfinite (samples) ? 1.0 - std::exp (-1.0 / samples) : 1.0;
    }

    void setTimeConstant (double seconds, double sampleRate) noexcept
    {
        coefficient = coefficientFor (seconds, sampleRate);
    }

    /** At rest on a value, with no glide pending. */
    void settle (double value) noexcept { now = target = value; }

    /** Jumps to the target. */
    void arrive() noexcept { now = target; }

    bool isGliding() const noexcept { return now != target; }

    /** One sample's step toward the target; the value after it. */
    double next() noexcept
    {
        if (now != target)
        {
            now += (target - now) * coefficient;

            if (std::abs (target - now) <= arrivedWithin * (1.0 + std::abs (target)))
                now = target;
        }

        return now;
    }
};

} // namespace vantorel::dsp
