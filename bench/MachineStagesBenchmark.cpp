// Cost of the engine's stages after the tape core, stereo at 48 kHz, each on its own: voicing,
// wow and flutter (on and off) and tape compression. Run from a Release build; the
// "ns_per_frame" counter (one stereo frame) is the figure to compare.
#include "machine/engine/CompressionStage.h"
#include "machine/engine/voicing/VoicingChannel.h"
#include "machine/engine/wowflutter/WowFlutterStage.h"
#include "shared/dsp/CharacterMode.h"

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace vantorel::machine;

// All three stages share these settings so that their costs compare; 512 samples at 48 kHz is
// about 10.7 ms of audio per iteration.
constexpr double benchSampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;
constexpr double benchDriveDb = 8.0;
constexpr double benchCharacterValue = 115.0;
constexpr double benchSpeedIps = 7.5;
constexpr double benchBumpAmountDb = 1.62;
constexpr double benchCompression = 0.45;

/** Flush-to-zero and denormals-are-zero, as the host callback runs; restored afterwards. */
struct FlushDenormals
{
    // Saves the whole control and status register and ORs in the two mode bits, leaving the other
    // bits as they were; the destructor writes the saved value back when the benchmark function
    // returns.
    FlushDenormals()
        : saved (_mm_getcsr())
    {
        _mm_setcsr (saved | 0x8040u);
    }
    ~FlushDenormals() { _mm_setcsr (saved); }
    unsigned int saved;
};

/** The least of the repetitions: the machine's other load only ever adds time. */
double least (const std::vector<double>& v)
{
    // Receives one value per repetition, so the "min" row only appears when repetitions are
    // requested, for example with --benchmark_repetitions.
    return *std::min_element (v.begin(), v.end());
}

/** One second of programme-like material per channel, cycled block by block. */
struct Programme
{
    std::vector<float> source[numChannels];
    std::vector<float> block[numChannels];
    int position = 0;

    Programme()
    {
        constexpr double twoPi = 6.283185307179586;
        const int length = static_cast<int> (benchSampleRate);

        for (int c = 0; c < numChannels; ++c)
        {
            auto& s = source[c];
            s.resize (static_cast<std::size_t> (length));

            for (int i = 0; i < length; ++i)
            {
                const double t = i / benchSampleRate;
                s[static_cast<std::size_t> (i)] = static_cast<float> (
                    0.3 * std::sin (twoPi * (110.0 + 55.0 * c) * t) + 0.1 * std::sin (twoPi * 3100.0 * t));
            }

            block[c].resize (blockSize);
        }
    }

    /** Copies the next block into place and returns its channel pointers. */
    void next (float** channels)
    {
        // The length comes from the source itself; with 48000 samples the modulus is 47488, so
        // position + 512 never passes the end.
        const int length = static_cast<int> (source[0].size());

        for (int c = 0; c < numChannels; ++c)
        {
            std::copy_n (source[c].begin() + position, blockSize, block[c].begin());
            channels[c] = block[c].data();
        }

        position = (position + blockSize) % (length - blockSize);
    }
};

// The 512 frames are multiplied by the iteration count, divided by the time and then inverted; for
// example, 5.12 µs per iteration gives 10 ns per frame.
void setFrameCounter (benchmark::State& state)
{
    state.counters["ns_per_frame"] =
        benchmark::Counter (static_cast<double> (blockSize),
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void voicingPair (benchmark::State& state)
{
    // Created before any setup, so configuration and processing both run in these modes.
    FlushDenormals flush;
    std::vector<VoicingChannel> voicing (numChannels);

    for (int c = 0; c < numChannels; ++c)
    {
        auto& v = voicing[static_cast<std::size_t> (c)];
        v.setVoicing (benchSampleRate, benchDriveDb, benchCharacterValue, benchSpeedIps);
        v.setHarmonics (benchDriveDb);
        // Each channel passes its own index c, with the vintage mode fixed for the run.
        configureHeadBump (v.headBump, c, vantorel::characterModes::vintage, benchSampleRate, benchSpeedIps,
                           benchBumpAmountDb, benchDriveDb);
        v.setSoftener (benchDriveDb);
    }

    Programme programme;

    for (auto _ : state)
    {
        float* channels[numChannels];
        programme.next (channels);

        // Input and output point at the same block, so processPair reads and writes the same
        // memory, as in-place processing does.
        const float* input[] = {channels[0], channels[1]};
        VoicingChannel::processPair (voicing[0], voicing[1], input, channels, blockSize);

        benchmark::DoNotOptimize (channels[0]);
        benchmark::DoNotOptimize (channels[1]);
    }

    setFrameCounter (state);
}

void wowFlutter (benchmark::State& state)
{
    FlushDenormals flush;
    WowFlutterStage wow;
    wow.allocate (benchSampleRate, numChannels);
    // The amount comes from the registration below: 0 for off, 41 for on.
    wow.setAmount (static_cast<double> (state.range (0)), benchSpeedIps);
    wow.resetState();
    Programme programme;

    for (auto _ : state)
    {
        float* channels[numChannels];
        programme.next (channels);
        wow.process (channels, numChannels, blockSize);
        benchmark::DoNotOptimize (channels[0]);
        benchmark::DoNotOptimize (channels[1]);
    }

    setFrameCounter (state);
}

void compression (benchmark::State& state)
{
    FlushDenormals flush;
    CompressionStage stage;
    // Speed is set first, then the state is reset, then amount and drive are applied.
    stage.setSpeed (benchSampleRate, benchSpeedIps);
    stage.resetState();
    stage.setAmount (benchCompression, benchDriveDb);
    Programme programme;

    for (auto _ : state)
    {
        float* channels[numChannels];
        programme.next (channels);
        stage.process (channels, numChannels, blockSize);
        benchmark::DoNotOptimize (channels[0]);
        benchmark::DoNotOptimize (channels[1]);
    }

    setFrameCounter (state);
}

// The "min" row sits beside the library's mean, median and deviation whenever the case is
// repeated.
BENCHMARK (voicingPair)->ComputeStatistics ("min", least)->Unit (benchmark::kMicrosecond);
// Registers two cases that differ only in amount, so their difference is the cost of the wow and
// flutter processing.
BENCHMARK (wowFlutter)
    ->ArgNames ({"amount"})
    ->Arg (0)
    ->Arg (41)
    ->ComputeStatistics ("min", least)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (compression)->ComputeStatistics ("min", least)->Unit (benchmark::kMicrosecond);
} // namespace
