// Cost of one tape core channel per input sample at 48 kHz. Run from a Release build; the
// "time/sample" counter is the figure to compare (target at 8x: 520 ns, 2.5 % of one core).
#include "machine/engine/tapecore/TapeCoreChannel.h"

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double benchSampleRate = 48000.0;
constexpr int blockSize = 512;

/** Flush-to-zero and denormals-are-zero, as the host callback runs; restored afterwards. */
struct FlushDenormals
{
    FlushDenormals()
        : saved (_mm_getcsr())
    {
        _mm_setcsr (saved | 0x8040u);
    }
    ~FlushDenormals() { _mm_setcsr (saved); }
    unsigned int saved;
};

std::vector<float> musicLikeInput (float level)
{
    std::vector<float> input (static_cast<std::size_t> (blockSize) * 64);
    constexpr double twoPi = 6.283185307179586;
    for (std::size_t n = 0; n < input.size(); ++n)
    {
        const double t = static_cast<double> (n) / benchSampleRate;
        input[n] = static_cast<float> (level * (0.6 * std::sin (twoPi * 110.0 * t) +
                                                0.3 * std::sin (twoPi * 1700.0 * t) +
                                                0.1 * std::sin (twoPi * 9100.0 * t)));
    }
    return input;
}

/** The least of the repetitions: the machine's other load only ever adds time. */
double least (const std::vector<double>& v)
{
    return *std::min_element (v.begin(), v.end());
}

void tapeCoreChannel (benchmark::State& state)
{
    const FlushDenormals flush;
    const int factor = static_cast<int> (state.range (0));
    const double drive = static_cast<double> (state.range (1));

    vantorel::machine::TapeCoreChannel channel;
    channel.prepare (0, factor, benchSampleRate, vantorel::characterModes::balanced, drive, 100.0, 15.0);

    const std::vector<float> input = musicLikeInput (0.5f);
    std::vector<float> output (blockSize);
    std::size_t offset = 0;

    // Through processBlock, as a mono instance runs it.
    for (auto _ : state)
    {
        const float* in[1] = {input.data() + offset};
        float* out[1] = {output.data()};
        vantorel::machine::TapeCoreChannel::processBlock (&channel, 1, in, out, blockSize);
        offset = (offset + blockSize) % input.size();
        benchmark::DoNotOptimize (output.data());
    }

    state.counters["time/sample"] =
        benchmark::Counter (static_cast<double> (blockSize),
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** A stereo pair through processBlock; the counter is the cost per channel and input sample. */
void tapeCoreStereoPair (benchmark::State& state)
{
    const FlushDenormals flush;
    const int factor = static_cast<int> (state.range (0));
    const double drive = static_cast<double> (state.range (1));

    vantorel::machine::TapeCoreChannel channels[2];
    for (int c = 0; c < 2; ++c)
        channels[c].prepare (c, factor, benchSampleRate, vantorel::characterModes::balanced, drive, 100.0,
                             15.0);

    const std::vector<float> left = musicLikeInput (0.5f);
    const std::vector<float> right = musicLikeInput (0.4f);
    std::vector<float> outLeft (blockSize), outRight (blockSize);
    std::size_t offset = 0;

    for (auto _ : state)
    {
        const float* in[2] = {left.data() + offset, right.data() + offset};
        float* out[2] = {outLeft.data(), outRight.data()};
        vantorel::machine::TapeCoreChannel::processBlock (channels, 2, in, out, blockSize);
        offset = (offset + blockSize) % left.size();
        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outRight.data());
    }

    state.counters["time/sample/channel"] = benchmark::Counter (
        2.0 * blockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK (tapeCoreStereoPair)
    ->ArgNames ({"factor", "drive"})
    ->Args ({4, 0})
    ->Args ({8, 0})
    ->Args ({8, 12})
    ->Args ({16, 0})
    ->ComputeStatistics ("min", least)
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (tapeCoreChannel)
    ->ArgNames ({"factor", "drive"})
    ->Args ({4, 0})
    ->Args ({8, 0})
    ->Args ({8, 12})
    ->Args ({16, 0})
    ->ComputeStatistics ("min", least)
    ->Unit (benchmark::kMicrosecond);
} // namespace
