#include "echo/EchoEngine.h"
#include "shared/processor/OversamplerSet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>
#include <xmmintrin.h>
#include <pmmintrin.h>

// The Echo's whole engine (oversamplers and the tape echo's signal path), stereo at 48 kHz, in
// host-sized chunks, beside JUCE's oversampler alone (up and down with nothing between) at the
// same factor. Reported as real-time factors: seconds of audio per second of CPU time.
namespace
{
using vantorel::OversamplerSet;
using vantorel::echo::EchoEngine;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;

// The host runs the audio callback with flush-to-zero and denormals-are-zero.
struct FlushDenormals
{
    FlushDenormals()
    {
        _MM_SET_FLUSH_ZERO_MODE (_MM_FLUSH_ZERO_ON);
        _MM_SET_DENORMALS_ZERO_MODE (_MM_DENORMALS_ZERO_ON);
    }
};

/** One second of programme-like stereo material, cycled block by block. */
struct Programme
{
    std::vector<float> source[numChannels];
    std::vector<float> block[numChannels];
    int position = 0;

    Programme()
    {
        const int length = static_cast<int> (sampleRate);
        for (int c = 0; c < numChannels; ++c)
        {
            source[c].resize (static_cast<std::size_t> (length));
            block[c].resize (blockSize);
            for (int i = 0; i < length; ++i)
            {
                const double t = i / sampleRate;
                // Bursts with gaps, so that the ducking and compression move as well.
                const double gate = std::fmod (t * 2.0, 1.0) < 0.6 ? 1.0 : 0.0;
                source[c][static_cast<std::size_t> (i)] = static_cast<float> (
                    gate * (0.3 * std::sin (2.0 * 3.141592653589793 * (110.0 + 55.0 * c) * t)
                            + 0.1 * std::sin (2.0 * 3.141592653589793 * 3100.0 * t)));
            }
        }
    }

    float* const* next (float** channels)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            std::copy_n (source[c].begin() + position, blockSize, block[c].begin());
            channels[c] = block[c].data();
        }
        position = (position + blockSize) % (static_cast<int> (sampleRate) - blockSize);
        return channels;
    }
};

void reportRealTime (benchmark::State& state)
{
    const double audioSeconds = static_cast<double> (state.iterations()) * blockSize / sampleRate;
    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

/** The settings of a new instance (one head, no compression, no ducking, 25 % wow), or every
    stage busy: three heads, "Warm" compression, ducking and more feedback. */
enum class Settings
{
    defaults,
    busy
};

void echoEngineRealTime (benchmark::State& state, int factor, Settings settings)
{
    FlushDenormals flush;
    auto engine = EchoEngine::create (sampleRate, blockSize, numChannels);
    auto& p = engine->parameters();
    if (settings == Settings::busy)
    {
        p.setEchoTime (0.35);
        p.feedbackParam = 0.6;
        p.mixParam = 0.35;
        p.wowDepthParam = 0.25;
        p.compAmount = 0.45; // "Warm"
        p.compTime = 0.55;
        p.duckParam = 0.3;
        p.headPattern = 2; // "Triple"
    }
    engine->update (factor);
    engine->reset();

    Programme programme;
    float* channels[numChannels];

    for (auto _ : state)
    {
        engine->update (factor); // once per chunk, as the processor does
        engine->process (programme.next (channels), numChannels, blockSize);
        benchmark::DoNotOptimize (programme.block[0].data());
    }

    reportRealTime (state);
}

void oversamplerAloneRealTime (benchmark::State& state, int factor)
{
    FlushDenormals flush;
    OversamplerSet oversamplers;
    oversamplers.prepare (numChannels, blockSize, OversamplerSet::AlignRing::maxLatency);
    oversamplers.setFactor (factor);

    Programme programme;
    float* channels[numChannels];

    for (auto _ : state)
    {
        oversamplers.process (programme.next (channels), numChannels, blockSize, [] (juce::dsp::AudioBlock<float>& block, int)
                              { benchmark::DoNotOptimize (block.getChannelPointer (0)); });
        benchmark::DoNotOptimize (programme.block[0].data());
    }

    reportRealTime (state);
}

BENCHMARK_CAPTURE (echoEngineRealTime, x4, 4, Settings::defaults)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (echoEngineRealTime, x8, 8, Settings::defaults)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (echoEngineRealTime, x16, 16, Settings::defaults)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (echoEngineRealTime, x4_busy, 4, Settings::busy)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (echoEngineRealTime, x8_busy, 8, Settings::busy)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (echoEngineRealTime, x16_busy, 16, Settings::busy)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (oversamplerAloneRealTime, x4, 4)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (oversamplerAloneRealTime, x8, 8)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (oversamplerAloneRealTime, x16, 16)->Unit (benchmark::kMillisecond);

} // namespace
