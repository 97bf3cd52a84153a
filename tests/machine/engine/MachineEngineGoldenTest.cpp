#include "machine/engine/CompressionStage.h"
#include "machine/engine/MachineEngine.h"
#include "machine/engine/voicing/VoicingChannel.h"
#include "machine/engine/wowflutter/WowFlutterStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

// Pins the engine's output for a fixed input and fixed settings, recorded from the first,
// straightforward implementation, so that speed work cannot change the sound unnoticed.
// Tolerances leave room only for rounding (the decimator's SIMD variants differ in the last bits).
namespace vantorel::machine
{
namespace
{

constexpr int goldenLength = 8192;
constexpr int sampleIndices[] = {60, 300, 1111, 2048, 3333, 4500, 6000, 7001, 8191};

struct Golden
{
    double samples[2][std::size (sampleIndices)];
    double sum[2];
    double energy[2];
};

std::vector<float> goldenInput (int channel)
{
    // A fixed generator, so the input is the same with every standard library.
    std::uint32_t state = 12345u + static_cast<std::uint32_t> (channel);
    std::vector<float> x (goldenLength);
    const double pi = 3.141592653589793;

    for (int i = 0; i < goldenLength; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double> (state >> 8) / 16777216.0 * 2.0 - 1.0;
        const double t = i / 48000.0;
        const double burst = (i / 900) % 3 == 0 ? 0.25 : 0.02;
        x[static_cast<std::size_t> (i)] =
            static_cast<float> (0.3 * std::sin (2.0 * pi * (110.0 + 55.0 * channel) * t) +
                                0.1 * std::sin (2.0 * pi * 3100.0 * t) + burst * noise);
    }

    return x;
}

Golden measure (const std::vector<float>& left, const std::vector<float>& right)
{
    Golden g{};
    const std::vector<float>* channels[] = {&left, &right};

    for (int c = 0; c < 2; ++c)
    {
        for (std::size_t k = 0; k < std::size (sampleIndices); ++k)
            g.samples[c][k] = (*channels[c])[static_cast<std::size_t> (sampleIndices[k])];

        for (const float v : *channels[c])
        {
            g.sum[c] += v;
            g.energy[c] += static_cast<double> (v) * v;
        }
    }

    return g;
}

void expectGolden (const Golden& actual, const Golden& expected, double sampleTolerance)
{
    for (int c = 0; c < 2; ++c)
    {
        for (std::size_t k = 0; k < std::size (sampleIndices); ++k)
            EXPECT_NEAR (actual.samples[c][k], expected.samples[c][k], sampleTolerance)
                << "channel " << c << ", sample " << sampleIndices[k];

        EXPECT_NEAR (actual.sum[c], expected.sum[c], 1e-3) << "channel " << c;
        EXPECT_NEAR (actual.energy[c], expected.energy[c], 1e-6 * expected.energy[c]) << "channel " << c;
    }

    // Prints a new record when one is needed.
    if (::testing::Test::HasFailure())
    {
        for (int c = 0; c < 2; ++c)
        {
            std::printf ("{ ");

            for (const double v : actual.samples[c])
                std::printf ("%.9g, ", v);

            std::printf ("}\nsum %.12g energy %.12g\n", actual.sum[c], actual.energy[c]);
        }
    }
}

TEST (MachineEngineGolden, WholeEngine)
{
    auto engine = MachineEngine::create (48000.0, 512, 2);
    engine->oversamplingFactor = 8;
    engine->characterMode = characterModes::vintage;
    engine->drive = 8.0;
    engine->characterValue = 115.0;
    engine->speedIps = 7.5;
    engine->needsPrepare = true;
    engine->prepare();
    engine->setParameters (characterModes::vintage, 8.0, 115.0, 7.5, 0.45, 0.46666666666666667, 41.0);

    auto left = goldenInput (0), right = goldenInput (1);

    for (int offset = 0; offset < goldenLength; offset += 512)
    {
        float* pieces[] = {left.data() + offset, right.data() + offset};
        engine->process (pieces, 2, 512);
    }

    // Recorded again when a reset came to leave the tape at rest in the bias tone's cycle: the
    // first few hundred samples lost a start-up transient, whose trace in the tape's memory
    // stays below 1e-4.
    const Golden expected{{{0, 0.0363500789, 0.139870942, -0.0740030855, -0.439541072, 0.458436936,
                            -0.227526382, -0.20333083, -0.373467654},
                           {0, -0.00277366047, 0.00795428082, -0.328278303, -0.119188465, -0.406407744,
                            -0.438958049, 0.353933156, 0.538394213}},
                          {26.3056309463, -4.06797948901},
                          {874.271279337, 841.887900024}};
    expectGolden (measure (left, right), expected, 1e-5);
}

TEST (MachineEngineGolden, StagesAfterTheCore)
{
    // Voicing, wow and flutter and compression alone on a fixed input: no tape core involved.
    std::vector<VoicingChannel> voicing (2);

    for (int c = 0; c < 2; ++c)
    {
        auto& v = voicing[static_cast<std::size_t> (c)];
        v.setVoicing (48000.0, 12.0, 130.0, 3.75);
        v.setHarmonics (12.0);
        configureHeadBump (v.headBump, c, characterModes::vintage, 48000.0, 3.75, 1.7399999999999998, 12.0);
        v.setSoftener (12.0);
    }

    WowFlutterStage wow;
    wow.allocate (48000.0, 2);
    wow.setAmount (100.0, 3.75);
    wow.resetState();

    CompressionStage compression;
    compression.setSpeed (48000.0, 3.75);
    compression.resetState();
    compression.setAmount (1.0, 12.0);

    auto left = goldenInput (0), right = goldenInput (1);

    for (int offset = 0; offset < goldenLength; offset += 512)
    {
        float* pieces[] = {left.data() + offset, right.data() + offset};

        for (int c = 0; c < 2; ++c)
            voicing[static_cast<std::size_t> (c)].process (pieces[c], pieces[c], 512);

        wow.process (pieces, 2, 512);
        compression.process (pieces, 2, 512);
    }

    const Golden expected{
        {{0, 0, 0, -0.154904306, -0.30081749, 0.23573263, -0.330013156, 0.0447179303, -0.19529523},
         {0, 0, 0, -0.141160727, -0.0878820419, -0.316173732, -0.214610964, 0.29153806, 0.298272252}},
        {11.606801583, 3.5603412896},
        {330.960457219, 311.219381322}};
    expectGolden (measure (left, right), expected, 1e-6);
}

} // namespace
} // namespace vantorel::machine
