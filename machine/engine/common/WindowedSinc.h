#pragma once

#include "machine/engine/common/BoundedTrig.h"
#include "machine/engine/common/DoubleLanes.h"
#include "machine/engine/common/WindowedSincPairKernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace vantorel::machine
{

/** The 24-tap Hann-windowed sinc read used by the comb and the wow-and-flutter delay: around a
    fractional position p, taps j = floor (p) - 11 ... floor (p) + 12, each weighted by a Hann
    window of half-width 12 times sinc (p - j); taps at |p - j| >= 12 are skipped and the value
    is normalised by the sum of the weights. */
namespace windowedSinc
{
constexpr int halfWidthTaps = 12;
constexpr int numTaps = 2 * halfWidthTaps;
constexpr int firstTapOffset = -(halfWidthTaps - 1);
constexpr double halfWidth = 12.0;
constexpr double pi = 3.141592653589793;
constexpr double sincUnityLimit = 1e-12;
} // namespace windowedSinc

/** cos and sin of pi o / 12 and the sign of sin (pi (f - o)) for the tap offsets o = -11 ... 12,
    built when the library loads. */
struct WindowedSincOffsetAngles
{
    std::array<double, windowedSinc::numTaps> cosine{}, sine{}, sincSign{};

    WindowedSincOffsetAngles() noexcept
    {
        using namespace windowedSinc;

        for (int t = 0; t < numTaps; ++t)
        {
            const int offset = firstTapOffset + t;
            const double angle = pi * offset / halfWidth;
            cosine[static_cast<std::size_t> (t)] = std::cos (angle);
            sine[static_cast<std::size_t> (t)] = std::sin (angle);
            sincSign[static_cast<std::size_t> (t)] = (offset & 1) == 0 ? 1.0 : -1.0;
        }
    }
};

inline const WindowedSincOffsetAngles offsetAngles;

struct WindowedSincSums
{
    double value = 0.0;
    double weight = 0.0;
};

/** The weight of one tap at distance delta from the read position. */
inline double windowedSincWeight (double delta) noexcept
{
    using namespace windowedSinc;
    const double window = 0.5 + 0.5 * std::cos (pi * delta / halfWidth);
    double sinc = 1.0;

    if (std::abs (delta) >= sincUnityLimit)
    {
        const double x = pi * delta;
        sinc = std::sin (x) / x;
    }

    return window * sinc;
}

/** A read at a position that moves every sample. The 24 weights come from three
    trigonometric values: sin (pi (f - o)) is (-1)^o sin (pi f), and the window's cosine at
    (f - o) / 12 is that at f / 12 turned by the fixed angle pi o / 12. entryAt (j) supplies
    sample j. */
template <typename EntryAt>
inline WindowedSincSums readWindowedSinc (double p, EntryAt&& entryAt) noexcept
{
    using namespace windowedSinc;
    constexpr int centreTap = -firstTapOffset; // offset 0
    constexpr int lastTap = numTaps - 1;       // offset 12, skipped when it lies 12 away

    const auto& angles = offsetAngles;
    const double base = std::floor (p);
    const double frac = p - base;
    const auto first = static_cast<std::int64_t> (base) + firstTapOffset;
    // sin (pi f) = sin (pi (1 - f)); the smaller argument keeps it accurate just below a sample.
    // Both arguments stay within a quarter turn, where the short polynomials are exact to
    // rounding.
    const double sinFrac = boundedTrig::sinToQuarterTurn (pi * std::min (frac, 1.0 - frac));
    const double windowAngle = pi * frac / halfWidth;
    const double windowCos = boundedTrig::cosToTwelfthTurn (windowAngle);
    const double windowSin = boundedTrig::sinToTwelfthTurn (windowAngle);

    // Without branches, so that the compiler can vectorise; the two exceptions follow.
    std::array<double, numTaps> weights;

    for (int t = 0; t < numTaps; ++t)
    {
        const auto i = static_cast<std::size_t> (t);
        const double delta = frac - (firstTapOffset + t);
        const double window = 0.5 + 0.5 * (windowCos * angles.cosine[i] + windowSin * angles.sine[i]);
        weights[i] = window * (angles.sincSign[i] * sinFrac / (pi * delta));
    }

    if (frac < sincUnityLimit)
        weights[centreTap] = 0.5 + 0.5 * windowCos;

    const int tapsUsed = frac - (firstTapOffset + lastTap) <= -halfWidth ? lastTap : numTaps;

    WindowedSincSums sums;

    for (int t = 0; t < tapsUsed; ++t)
    {
        const double w = weights[static_cast<std::size_t> (t)];
        sums.weight += w;
        sums.value += w * entryAt (first + t);
    }

    return sums;
}

/** The two exceptions to the tap weights of two reads (see WindowedSincPairKernels): frac and
    windowCos hold each read's fractional position and the window's cosine there. */
inline void applyWindowedSincPairExceptions (const double* frac, const double* windowCos, double (*weights)[2]) noexcept
{
    using namespace windowedSinc;
    constexpr int centreTap = -firstTapOffset;
    constexpr int lastTap = numTaps - 1;

    for (int l = 0; l < 2; ++l)
    {
        if (frac[l] < sincUnityLimit)
            weights[centreTap][l] = 0.5 + 0.5 * windowCos[l];

        // A skipped tap adds exactly nothing: +0 leaves both sums as they are (they start at +0
        // and so can never be -0), and the ring holds finite samples.
        if (frac[l] - (firstTapOffset + lastTap) <= -halfWidth)
            weights[lastTap][l] = 0.0;
    }
}

/** The sums of two reads from their final tap weights; first holds each read's first tap. */
inline std::array<WindowedSincSums, 2> sumWindowedSincPair (const std::int64_t* first,
                                                            const double (*weights)[2],
                                                            const float* const* rings,
                                                            std::int64_t mask) noexcept
{
    DoublePair weightSum = 0.0, valueSum = 0.0;

    for (int t = 0; t < windowedSinc::numTaps; ++t)
    {
        const DoublePair weight = _mm_load_pd (weights[t]);
        const DoublePair entry = DoublePair::ofLanes (static_cast<double> (rings[0][(first[0] + t) & mask]),
                                                      static_cast<double> (rings[1][(first[1] + t) & mask]));
        weightSum = weightSum + weight;
        valueSum = valueSum + weight * entry;
    }

    return {WindowedSincSums{valueSum.lane0(), weightSum.lane0()},
            WindowedSincSums{valueSum.lane1(), weightSum.lane1()}};
}

/** The fractional position of p and its read's first tap. */
inline void splitWindowedSincPosition (double p, double& frac, std::int64_t& first) noexcept
{
    const double base = std::floor (p);
    frac = p - base;
    first = static_cast<std::int64_t> (base) + windowedSinc::firstTapOffset;
}

/** Two readWindowedSinc reads at once, each at its own position in its own ring of mask + 1
    samples, with for each exactly the sums readWindowedSinc gives: the two lanes run the same
    operations in the same order, with either kernel variant. */
inline std::array<WindowedSincSums, 2>
readWindowedSincPair (const double (&p)[2],
                      const float* const (&rings)[2],
                      std::int64_t mask,
                      const WindowedSincPairKernels& kernels = windowedSincPairKernels) noexcept
{
    double frac[2];
    std::int64_t first[2];

    for (int l = 0; l < 2; ++l)
        splitWindowedSincPosition (p[l], frac[l], first[l]);

    double sinFrac[2], windowCos[2], windowSin[2];
    kernels.trig (frac, sinFrac, windowCos, windowSin, 1);
    alignas (32) double weights[windowedSinc::numTaps][2];
    kernels.weights (frac, sinFrac, windowCos, windowSin, weights);
    applyWindowedSincPairExceptions (frac, windowCos, weights);
    return sumWindowedSincPair (first, weights, rings, mask);
}

/** The taps of a read a fixed delay behind the newest sample k: tap t reads sample
    k + firstOffset + t. Taps after the newest sample read 0 but keep their weight in the sum,
    so their value weight is 0. Designed once per delay, so a read costs 24 multiply-adds. */
struct FixedDelayTaps
{
    std::array<double, windowedSinc::numTaps> valueWeights{};
    double weightSum = 0.0;
    int firstOffset = 0;
    int nearestOffset = 0; // floor (p) - k: the fallback tap when the weights cancel

    void design (double delaySamples) noexcept
    {
        using namespace windowedSinc;

        // p = k - delay, so floor (p) = k + floor (-delay) and p - floor (p) does not depend on k.
        const double floorOffset = std::floor (-delaySamples);
        const double frac = -delaySamples - floorOffset;
        nearestOffset = static_cast<int> (floorOffset);
        firstOffset = nearestOffset + firstTapOffset;
        weightSum = 0.0;

        for (int t = 0; t < numTaps; ++t)
        {
            const double delta = frac - (firstTapOffset + t);
            auto& weight = valueWeights[static_cast<std::size_t> (t)];
            weight = 0.0;

            if (std::abs (delta) >= halfWidth)
                continue;

            const double w = windowedSincWeight (delta);
            weightSum += w;

            if (firstOffset + t <= 0)
                weight = w;
        }
    }
};

} // namespace vantorel::machine
