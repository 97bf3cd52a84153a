#include "machine/engine/resampling/UpsamplerPhases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vantorel::machine
{
namespace
{
constexpr int tapCount = upsamplerTaps;
constexpr int stride = upsamplerTapStride;

/** Values spread over many magnitudes and both signs, so that any other order of the additions
    or a fused multiply-add would round differently somewhere. */
std::vector<float> scattered (int count, std::uint32_t seed)
{
    std::vector<float> v (static_cast<std::size_t> (count));
    for (float& x : v)
    {
        seed = seed * 1664525u + 1013904223u;
        const float mantissa = static_cast<float> (seed >> 8) / 16777216.0f - 0.5f;
        x = mantissa * static_cast<float> (1u << (seed % 20u)) * 1e-3f;
    }
    return v;
}

/** The sums one phase at a time, in tap order from zero. */
std::vector<float> reference (const std::vector<float>& window, const std::vector<float>& taps, int factor)
{
    std::vector<float> out (static_cast<std::size_t> (factor));
    for (int i = 0; i < factor; ++i)
    {
        float sum = 0.0f;
        for (int j = 0; j < tapCount; ++j)
            sum =
                sum + taps[static_cast<std::size_t> (j * stride + i)] * window[static_cast<std::size_t> (j)];
        out[static_cast<std::size_t> (i)] = sum;
    }
    return out;
}

TEST (UpsamplerPhases, GivesTheSumsInTapOrder)
{
    const std::vector<float> taps = scattered (tapCount * stride, 7u);

    for (int factor : {4, 8, 16})
        for (std::uint32_t seed = 1; seed < 200; ++seed)
        {
            const std::vector<float> window = scattered (tapCount, seed);
            const std::vector<float> expected = reference (window, taps, factor);

            std::vector<float> out (static_cast<std::size_t> (factor));
            upsamplePhases (window.data(), taps.data(), factor, out.data());
            ASSERT_EQ (out, expected) << factor << " " << seed;
        }
}
} // namespace
} // namespace vantorel::machine
