#include "echo/engine/EchoCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Pins the signal path's output bit for bit for a fixed input and settings with every stage
// busy (wow, drift, feedback, three heads, compression, ducking), recorded from the first,
// plainly written loop, so that speed work cannot change the sound unnoticed.
namespace vantorel::echo
{
namespace
{
constexpr double goldenBaseRate = 48000.0;
constexpr int goldenFactor = 8;
constexpr int length = 48000 * goldenFactor / 2; // half a second at the oversampled rate
constexpr std::uint64_t recordedHash = 0x611ffaa4a78bf4d9ull;

std::uint64_t fnv1a (std::uint64_t hash, const std::vector<float>& values)
{
    for (float v : values)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &v, sizeof bits);
        for (int b = 0; b < 4; ++b)
        {
            hash ^= (bits >> (8 * b)) & 0xffu;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

TEST (EchoCoreGolden, OutputIsBitForBitTheRecordedOne)
{
    EchoCore core;
    core.wowDepthParam = 0.8;
    core.feedbackParam = 0.9;
    core.mixParam = 0.6;
    core.drive = 0.7;
    core.duckParam = 0.4;
    core.compAmount = 0.8;
    core.compTime = 0.85;
    core.headPattern = 2;
    core.tone = 0.3;
    core.wowRate = 3.0;
    core.prepare (goldenBaseRate, 2);
    core.setOversampling (goldenFactor);
    core.setEchoTime (0.02);
    core.updateTargets();

    std::vector<float> left (length), right (length);
    std::uint32_t state = 12345u;
    for (int i = 0; i < length; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double> (state >> 8) / 16777216.0 * 2.0 - 1.0;
        const double burst = (i / 20000) % 3 == 0 ? 0.6 : 0.0;
        left[static_cast<std::size_t> (i)] = static_cast<float> (burst * noise);
        right[static_cast<std::size_t> (i)] = static_cast<float> (0.5 * burst * std::sin (0.001 * i));
    }

    // In uneven pieces, as chunks of varying length arrive.
    float* channels[] = { left.data(), right.data() };
    for (int offset = 0, piece = 1; offset < length; offset += piece, piece = piece * 3 % 4097 + 1)
    {
        const int n = std::min (piece, length - offset);
        float* at[] = { channels[0] + offset, channels[1] + offset };
        core.processOversampledBlock (at, 2, n);
    }

    const auto hash = fnv1a (fnv1a (14695981039346656037ull, left), right);
    EXPECT_EQ (hash, recordedHash) << "hash 0x" << std::hex << hash;
}

} // namespace
} // namespace vantorel::echo
