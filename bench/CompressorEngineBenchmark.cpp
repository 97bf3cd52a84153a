#include "compressor/engine/CompressorEngine.h"
#include "shared/processor/OversamplerSet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// The Compressor's engine, stereo at 48 kHz in 512-sample chunks, at each oversampling factor,
// beside JUCE's oversampler alone (up and down with nothing between) at the same factor. Reported
// as real-time factors: seconds of audio processed per second of CPU time.
namespace
{
using vantorel::OversamplerSet;
using vantorel::compressor::CompressorEngine;
using vantorel::compressor::CompressorSettings;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;
constexpr double pi = 3.141592653589793;

/** One second of programme-like material per channel, cycled block by block. */
class Programme
{
public:
    Programme()
    {
        const auto length = static_cast<int> (sampleRate);

        for (int c = 0; c < numChannels; ++c)
        {
            source[c].resize (static_cast<size_t> (length));

            for (int i = 0; i < length; ++i)
            {
                const auto t = i / sampleRate;
                const auto swell = 0.5 + 0.5 * std::sin (2.0 * pi * 2.0 * t); // makes the compressor work
                source[c][static_cast<size_t> (i)] = static_cast<float> (
                    swell * (0.5 * std::sin (2.0 * pi * (110.0 + 55.0 * c) * t) + 0.15 * std::sin (2.0 * pi * 3100.0 * t)));
            }
        }
    }

    /** The next block, copied into the work buffers. */
    float* const* next()
    {
        for (int c = 0; c < numChannels; ++c)
        {
            std::copy_n (source[c].begin() + position, blockSize, block[c].begin());
            pointers[c] = block[c].data();
        }

        position = (position + blockSize) % (static_cast<int> (source[0].size()) - blockSize);
        return pointers;
    }

private:
    std::vector<float> source[numChannels];
    std::vector<float> block[numChannels] = { std::vector<float> (blockSize), std::vector<float> (blockSize) };
    float* pointers[numChannels] {};
    int position = 0;
};

void reportRealTime (benchmark::State& state)
{
    const auto audioSeconds = static_cast<double> (state.iterations()) * blockSize / sampleRate;
    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

void compressorEngine (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals; // as in the host's audio callback
    auto engine = CompressorEngine::create (sampleRate, numChannels, blockSize);
    CompressorSettings settings; // the parameters' defaults: 40 % peak reduction, 25 % drive
    settings.peak = 40.0;
    settings.attackMs = 10.0;
    settings.releaseMs = 750.0;
    settings.tapeDrive = 25.0;
    settings.oversamplingFactor = static_cast<int> (state.range (0));
    engine->setParameters (settings);
    Programme programme;

    for (auto _ : state)
    {
        auto* const* channels = programme.next();
        engine->setParameters (settings);
        engine->process (channels, numChannels, blockSize);
        benchmark::DoNotOptimize (channels[0][0]);
    }

    reportRealTime (state);
}

void oversamplerAlone (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals; // as in the host's audio callback
    OversamplerSet oversamplers;
    oversamplers.prepare (numChannels, blockSize);
    oversamplers.setFactor (static_cast<int> (state.range (0)));
    Programme programme;

    for (auto _ : state)
    {
        auto* const* channels = programme.next();
        oversamplers.process (channels, numChannels, blockSize, [] (juce::dsp::AudioBlock<float>&, int) {});
        benchmark::DoNotOptimize (channels[0][0]);
    }

    reportRealTime (state);
}
} // namespace

BENCHMARK (compressorEngine)->ArgName ("factor")->Arg (4)->Arg (8)->Arg (16)->Unit (benchmark::kMicrosecond);
BENCHMARK (oversamplerAlone)->ArgName ("factor")->Arg (4)->Arg (8)->Arg (16)->Unit (benchmark::kMicrosecond);
