// A sample the processor would never let through, or a running state driven non-finite, never
// silences the Echo's engine for good: it starts its path afresh and sounds again at once.

#include "echo/EchoEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vantorel::echo
{
namespace
{
constexpr double restartRate = 48000.0;
constexpr int restartChunk = 256;
constexpr int restartFactor = 8;
constexpr int chunksPerSecond = static_cast<int> (restartRate) / restartChunk;

struct RestartSettings
{
    const char* name;
    double mix;
    double feedback;
    double duck;
    double compAmount;
    int headPattern;
};

// The defaults; every stage busy (ducking, compression, three heads); the dry path alone.
const RestartSettings restartCases[] { { "defaults", 0.35, 0.35, 0.0, 0.0, 0 },
                                       { "busy", 0.5, 0.7, 0.5, 0.45, 2 },
                                       { "mix 0", 0.0, 0.35, 0.0, 0.0, 0 } };

std::unique_ptr<EchoEngine> restartEngine (const RestartSettings& settings)
{
    auto engine = EchoEngine::create (restartRate, restartChunk, 2);
    auto& p = engine->parameters();
    p.mixParam = settings.mix;
    p.feedbackParam = settings.feedback;
    p.duckParam = settings.duck;
    p.compAmount = settings.compAmount;
    p.compTime = 0.5;
    p.headPattern = settings.headPattern;
    return engine;
}

/** Left and right output of a tone with a little noise, chunk by chunk as the processor runs the
    engine; `change` may alter a chunk's input (or the engine) before it is processed. */
template <typename Change>
std::vector<std::vector<float>> renderRestart (EchoEngine& engine, int chunks, Change&& change)
{
    const auto samples = static_cast<std::size_t> (chunks * restartChunk);
    std::vector<std::vector<float>> out (2, std::vector<float> (samples));
    std::uint32_t seed = 7;

    for (int k = 0; k < chunks; ++k)
    {
        float* channels[] = { out[0].data() + k * restartChunk, out[1].data() + k * restartChunk };
        for (int i = 0; i < restartChunk; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const auto noise = 0.05f * (static_cast<float> (seed >> 8) / 16777216.0f - 0.5f);
            const auto phase = 0.0577 * (k * restartChunk + i);
            channels[0][i] = 0.25f * static_cast<float> (std::sin (phase)) + noise;
            channels[1][i] = 0.25f * static_cast<float> (std::sin (phase + 1.0)) - noise;
        }

        change (k, channels);
        engine.update (restartFactor);
        engine.process (channels, 2, restartChunk);
    }

    return out;
}

double rmsOver (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double> (x[static_cast<std::size_t> (i)]) * x[static_cast<std::size_t> (i)];

    return std::sqrt (sum / (to - from));
}

/** Every window of a tenth of a second in [from, to) is within 3 dB of the reference's level. */
void expectLevelWithin3Db (const std::vector<std::vector<float>>& heard,
                           const std::vector<std::vector<float>>& reference,
                           int from,
                           int to,
                           const std::string& what)
{
    constexpr double toleranceDb = 3.0;
    constexpr int window = static_cast<int> (restartRate) / 10;

    for (std::size_t c = 0; c < heard.size(); ++c)
        for (int start = from; start + window <= to; start += window)
        {
            const auto ratio
                = rmsOver (heard[c], start, start + window) / rmsOver (reference[c], start, start + window);
            ASSERT_LE (std::abs (juce::Decibels::gainToDecibels (ratio, -400.0)), toleranceDb)
                << what << ", channel " << c << ", from sample " << start;
        }
}

TEST (EchoEngineRestart, NoSampleSilencesTheEngineForGood)
{
    // Straight into the engine, past the processor's bounds: an infinity, a NaN or a sample
    // whose oversampled value overflows would otherwise stay in the oversamplers' fractional
    // delay and in the ducking envelope, and the engine would give NaN (silence) from then on,
    // at every mix.
    const float inf = std::numeric_limits<float>::infinity();
    const float largest = std::numeric_limits<float>::max();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr int burstChunk = chunksPerSecond / 2;
    constexpr int chunks = burstChunk + 3 * chunksPerSecond / 2;
    const int settledFrom = (burstChunk + chunksPerSecond / 2) * restartChunk;

    for (const auto& settings : restartCases)
    {
        auto clean = restartEngine (settings);
        const auto reference = renderRestart (*clean, chunks, [] (int, float* const*) {});

        for (const float burst : { inf, -inf, nan, largest, -largest })
        {
            auto engine = restartEngine (settings);
            const auto heard = renderRestart (*engine, chunks, [&] (int k, float* const* channels) {
                if (k == burstChunk)
                {
                    channels[0][100] = burst;
                    channels[1][101] = burst;
                }
            });

            const auto what = std::string (settings.name) + ", burst " + std::to_string (burst);
            const auto afterBurst = static_cast<std::size_t> ((burstChunk + 1) * restartChunk);
            for (const auto& channel : heard)
                for (auto i = afterBurst; i < channel.size(); ++i)
                    ASSERT_TRUE (std::isfinite (channel[i])) << what << ", sample " << i;

            expectLevelWithin3Db (heard, reference, settledFrom, chunks * restartChunk, what);
        }
    }
}

TEST (EchoEngineRestart, ANonFiniteRunningStateStartsThePathAfresh)
{
    // Whatever made it, a NaN in a running state is cleared after the chunk it shows in.
    const RestartSettings ducking { "ducking", 0.5, 0.35, 0.5, 0.45, 0 };
    constexpr int poisonChunk = chunksPerSecond;
    constexpr int chunks = poisonChunk + 2 * chunksPerSecond;

    auto clean = restartEngine (ducking);
    const auto reference = renderRestart (*clean, chunks, [] (int, float* const*) {});
    auto engine = restartEngine (ducking);
    const auto heard = renderRestart (*engine, chunks, [&] (int k, float* const*) {
        if (k == poisonChunk)
        {
            engine->parameters().duckEnvelope = std::numeric_limits<double>::quiet_NaN();
            engine->parameters().compSlowEnv = std::numeric_limits<double>::infinity();
        }
    });

    EXPECT_TRUE (engine->state().runningStateIsFinite());
    for (const auto& channel : heard)
        for (auto i = static_cast<std::size_t> ((poisonChunk + 1) * restartChunk); i < channel.size(); ++i)
            ASSERT_TRUE (std::isfinite (channel[i])) << "sample " << i;

    // The compression's envelopes settle again as after a reset.
    const int settledFrom = (poisonChunk + chunksPerSecond) * restartChunk;
    expectLevelWithin3Db (heard, reference, settledFrom, chunks * restartChunk, "ducking");
}

} // namespace
} // namespace vantorel::echo
