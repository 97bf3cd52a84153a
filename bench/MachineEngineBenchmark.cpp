/*
 * Times the whole tape engine on a stereo sine mixture at 4x and 8x oversampling, with wow and
 * flutter at 0 and at 41. Each run assigns the engine's mode fields, raises needsPrepare and calls
 * prepare, then calls setParameters. Every iteration copies the next 512-sample slice of a
 * one-second source into work buffers, and the engine processes those buffers in place. Afterwards
 * the iteration count becomes two counters: audio seconds per CPU second, and time per stereo
 * frame.
 */
#include "machine/engine/MachineEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>
#include <xmmintrin.h>
#include <pmmintrin.h>

// The whole tape engine, stereo at 48 kHz, in host-sized chunks. Reported as a real-time factor:
// seconds of audio processed per second of CPU time.
namespace
{
using vantorel::machine::MachineEngine;

// Each iteration stands for 512 / 48000 s, about 10.7 ms, of audio.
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

void engineRealTime (benchmark::State& state, int factor, double wowFlutter)
{
    // Set before the engine is created, so prepare and every processed block run under these
    // modes.
    FlushDenormals flush;
    auto engine = MachineEngine::create (sampleRate, blockSize, numChannels);
    engine->oversamplingFactor = factor;
    engine->characterMode = 0;
    engine->drive = 8.0;
    engine->characterValue = 115.0;
    engine->speedIps = 7.5;
    engine->needsPrepare = true;
    engine->prepare();
    // The first four arguments repeat the mode, drive, character value and speed fields assigned
    // above.
    engine->setParameters (0, 8.0, 115.0, 7.5, 0.45, 0.46666666666666667, wowFlutter);

    // One second of programme-like material, cycled.
    const int length = static_cast<int> (sampleRate);
    std::vector<float> source[numChannels];

    for (int c = 0; c < numChannels; ++c)
    {
        source[c].resize (static_cast<std::size_t> (length));

        for (int i = 0; i < length; ++i)
        {
            const double t = i / sampleRate;
            source[c][static_cast<std::size_t> (i)] =
                static_cast<float> (0.3 * std::sin (2.0 * 3.141592653589793 * (110.0 + 55.0 * c) * t) +
                                    0.1 * std::sin (2.0 * 3.141592653589793 * 3100.0 * t));
        }
    }

    std::vector<float> block[numChannels] = {std::vector<float> (blockSize), std::vector<float> (blockSize)};
    int position = 0;

    for (auto _ : state)
    {
        // Pointers to the copies, not to source, so in-place processing never alters the material
        // that later iterations read.
        float* channels[numChannels];

        for (int c = 0; c < numChannels; ++c)
        {
            std::copy_n (source[c].begin() + position, blockSize, block[c].begin());
            channels[c] = block[c].data();
        }

        engine->process (channels, numChannels, blockSize);
        benchmark::DoNotOptimize (block[0].data());
        // The modulus is 48000 - 512 = 47488, so a slice never reads past the source; for example,
        // 47104 + 512 = 47616 wraps to 128.
        position = (position + blockSize) % (length - blockSize);
    }

    // For example, 1000 iterations are 512000 samples, or 10.67 s of audio, and kIsRate divides
    // that by the CPU time.
    const double audioSeconds = static_cast<double> (state.iterations()) * blockSize / sampleRate;
    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    // Frames divided by time, then inverted, gives seconds per frame; the library prints it with a
    // unit prefix such as ns.
    state.counters["ns_per_frame"] =
        benchmark::Counter (static_cast<double> (state.iterations()) * blockSize,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void engine4x (benchmark::State& state)
{
    engineRealTime (state, 4, 0.0);
}
void engine8x (benchmark::State& state)
{
    engineRealTime (state, 8, 0.0);
}
void engine4xWow (benchmark::State& state)
{
    engineRealTime (state, 4, 41.0);
}
void engine8xWow (benchmark::State& state)
{
    engineRealTime (state, 8, 41.0);
}

} // namespace

// MinTime makes each case run for at least two seconds.
BENCHMARK (engine4x)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (engine8x)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (engine4xWow)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (engine8xWow)->Unit (benchmark::kMillisecond)->MinTime (2.0);
