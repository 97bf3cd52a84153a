#pragma once

#include <array>
#include <cmath>
#include <limits>

namespace vantorel::machine
{

/** The sines and cosines of N phases that each advance by a fixed angle per sample, stepped by
    rotation instead of library calls. The rotation drifts by a few units in the last place per
    step, so the owner sets the phases afresh at regular sample numbers. */
template <int N>
struct PhasorBank
{
    std::array<double, N> cosine{}, sine{};
    std::array<double, N> stepCosine{}, stepSine{};

    /** Sets phase k to angle, advancing by step per sample. */
    void set (int k, double angle, double step) noexcept
    {
        const auto i = static_cast<std::size_t> (k);
        cosine[i] = std::cos (angle);
        sine[i] = std::sin (angle);

        // The steps change only with the rates, while the phases are set afresh often.
        if (step != stepAngle[i])
        {
            stepCosine[i] = std::cos (step);
            stepSine[i] = std::sin (step);
            stepAngle[i] = step;
        }
    }

    /** The step each stepCosine and stepSine belong to; not a number before the first set. */
    std::array<double, N> stepAngle = makeUnset();

    static std::array<double, N> makeUnset() noexcept
    {
        std::array<double, N> a;
        a.fill (std::numeric_limits<double>::quiet_NaN());
        return a;
    }

    /** Moves every phase one sample on. */
    void advance() noexcept
    {
        for (std::size_t i = 0; i < static_cast<std::size_t> (N); ++i)
        {
            const double c = cosine[i] * stepCosine[i] - sine[i] * stepSine[i];
            const double s = sine[i] * stepCosine[i] + cosine[i] * stepSine[i];
            cosine[i] = c;
            sine[i] = s;
        }
    }
};

} // namespace vantorel::machine
