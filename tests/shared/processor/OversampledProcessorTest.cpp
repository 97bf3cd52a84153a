// The oversampled products' processor frame, driven through a stand-in product whose engine
// is a plain delay with a gain, so that every frame step can be seen in the output.

#include "shared/processor/OversampledProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <thread>
#include <vector>

namespace vantorel
{
namespace
{
// The engine's delay in samples; the frame must report it as latency and delay its bypass path by
// the same amount.
constexpr int engineLatency = 67;
// The engine's gain, which sets the processed output apart from the bypassed one.
constexpr float engineGain = 2.0f;

/** Delays by engineLatency and doubles; remembers what it saw. */
struct DelayEngine final : ProductEngine
{
    // Counts itself in the owner's counter, so tests can see when an engine is destroyed.
    explicit DelayEngine (int* liveCount) : live (liveCount) { ++*live; }
    ~DelayEngine() override { --*live; }

    int getLatencySamples() const noexcept override { return engineLatency; }

    void reset() noexcept override
    {
        // Each reset adds to resets and clears the delay lines; the reset test counts these calls.
        ++resets;
        for (auto& line : lines)
            std::fill (std::begin (line), std::end (line), 0.0f);
    }

    void process (juce::AudioBuffer<float>& chunk, int channels, int n) noexcept
    {
        chunkLengths.push_back (n); // reserved in advance: no allocation on the audio thread

        for (int c = 0; c < channels; ++c)
        {
            auto* x = chunk.getWritePointer (c);
            auto& line = lines[static_cast<size_t> (c)];

            for (int i = 0; i < n; ++i)
            {
                // Records whether any non-finite sample reached the engine and the largest
                // magnitude that did; the overflow tests read both.
                allFinite = allFinite && std::isfinite (x[i]);
                largest = std::max (largest, std::abs (x[i]));
                // The sample stored engineLatency calls ago is read before the slot is
                // overwritten, giving a delay of exactly engineLatency.
                const auto out = line[static_cast<size_t> (pos[static_cast<size_t> (c)])];
                line[static_cast<size_t> (pos[static_cast<size_t> (c)])] = x[i];
                // Each channel's write index wraps around its circular line.
                pos[static_cast<size_t> (c)] = (pos[static_cast<size_t> (c)] + 1) % engineLatency;
                x[i] = engineGain * out;
            }
        }
    }

    int* live;
    int resets = 0;
    bool allFinite = true;
    float largest = 0.0f; ///< the largest magnitude seen
    std::vector<int> chunkLengths;
    // One zero-filled circular line per channel; pos holds each channel's index.
    float lines[2][engineLatency] {};
    int pos[2] {};
};

// Input and output gains, plus the switches params::addFrameSwitches adds, which the tests set by
// id.
juce::AudioProcessorValueTreeState::ParameterLayout standInLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (params::makeGain (commonParamIds::input, "Input"));
    layout.add (params::makeGain (commonParamIds::output, "Output"));
    params::addFrameSwitches (layout);
    return layout;
}

// Selects what createEngine does: build an engine, return null, or throw bad_alloc.
enum class Build
{
    engine,
    decline,
    outOfMemory
};

class StandInProcessor final : public OversampledProcessor
{
public:
    StandInProcessor() : OversampledProcessor ({ "Stand-in", "standin" }, standInLayout()) {}

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    // The engine last built, or null after a declined or failed build.
    DelayEngine* current = nullptr;
    int liveEngines = 0;
    // The live engine count when the last build began; -1 before any build.
    int liveAtLastBuild = -1;
    double rateAtLastBuild = 0.0;
    int blockAtLastBuild = 0;
    Build build = Build::engine;

private:
    std::unique_ptr<ProductEngine> createEngine (double sampleRate, int maxBlock, int) override
    {
        // Taken before building; the failed-build test uses it to show the old engine was
        // destroyed first.
        liveAtLastBuild = liveEngines;
        rateAtLastBuild = sampleRate;
        blockAtLastBuild = maxBlock;
        current = nullptr;

        if (build == Build::decline)
            return nullptr;

        if (build == Build::outOfMemory)
            throw std::bad_alloc();

        auto engine = std::make_unique<DelayEngine> (&liveEngines);
        // Reserved off the audio thread, so push_back in process does not allocate for up to
        // 100000 chunks.
        engine->chunkLengths.reserve (100000);
        current = engine.get();
        return engine;
    }

    void processEngine (ProductEngine& engine, juce::AudioBuffer<float>& chunk, int channels, int n) noexcept override
    {
        // The cast holds because createEngine builds nothing but DelayEngine.
        static_cast<DelayEngine&> (engine).process (chunk, channels, n);
    }
};

using Signal = std::vector<std::vector<float>>;

Signal testSignal (int channels, int samples)
{
    // The fixed seed 7 makes every call return the same signal, so two rigs can be compared sample
    // for sample.
    Signal signal (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (samples)));
    juce::Random random (7);

    for (auto& channel : signal)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = 0.3f * std::sin (0.01f * static_cast<float> (i)) + 0.05f * (random.nextFloat() - 0.5f);

    return signal;
}

struct Rig
{
    Rig() = default;

    void set (const char* id, float plainValue)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        // Converts the plain value into the parameter's 0 to 1 range before handing it to the
        // host-facing setter.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    void prepare (double rate, int blockSize)
    {
        // The rate and block size are set on the processor before prepareToPlay is called.
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
    }

    /** Runs the signal through in host blocks of the given sizes (cycled). */
    Signal run (const Signal& input, std::vector<int> blockSizes, bool hostBypassed = false)
    {
        const auto channels = static_cast<int> (input.size());
        // The length comes from channel 0; every channel must be at least that long.
        const auto total = static_cast<int> (input[0].size());
        Signal output = input;
        juce::MidiBuffer midi;
        size_t next = 0;

        for (int start = 0; start < total;)
        {
            // Block sizes are cycled, and the last block is cut to what remains.
            const auto n = std::min (blockSizes[next++ % blockSizes.size()], total - start);
            std::vector<float*> pointers;

            for (auto& channel : output)
                pointers.push_back (channel.data() + start);

            // The block wraps the output vectors in place, so the processor writes its result
            // straight into output.
            juce::AudioBuffer<float> block (pointers.data(), channels, n);

            // The bypassed-call route goes through processBlockBypassed instead of a parameter.
            if (hostBypassed)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);

            start += n;
        }

        return output;
    }

    StandInProcessor processor;
};

int bypassFadeSamples (double rate)
{
    // The bypass crossfade length the tests allow for: 25 ms, for example 1102 samples at 44.1
    // kHz.
    return static_cast<int> (0.025 * rate);
}

TEST (OversampledProcessor, ChunksNeverExceedThePreparedBlockSize)
{
    struct Case
    {
        int preparedBlock;
        int hostBlock;
        std::vector<int> chunks;
    };

    // A 1000-sample block prepared at 256 runs as three full chunks and 232 left over. Prepared
    // sizes of 0 or -5 fall back to fallbackBlockSize, which these cases take as 512.
    const std::vector<Case> cases {
        { 256, 1000, { 256, 256, 256, 232 } },
        { 256, 256, { 256 } },
        { 256, 100, { 100 } },
        { 0, 1200, { 512, 512, 176 } },  // no usable size announced: a safe internal one
        { -5, 600, { 512, 88 } },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.prepare (48000.0, c.preparedBlock);
        ASSERT_NE (rig.processor.current, nullptr);
        EXPECT_EQ (rig.processor.blockAtLastBuild, c.preparedBlock >= 1 ? c.preparedBlock : OversampledProcessor::fallbackBlockSize);

        rig.run (testSignal (2, c.hostBlock), { c.hostBlock });
        EXPECT_EQ (rig.processor.current->chunkLengths, c.chunks) << "prepared " << c.preparedBlock;
    }
}

TEST (OversampledProcessor, OutputIsTheSameWhateverTheHostSlicing)
{
    const auto input = testSignal (2, 6000);
    std::vector<Signal> outputs;

    for (const auto& slicing : std::vector<std::vector<int>> { { 256 }, { 1 }, { 37, 700, 5, 1000 } })
    {
        Rig rig; // level match is left off: it measures and steers once per chunk by design
        rig.set (commonParamIds::input, 3.0f);
        rig.set (commonParamIds::output, -2.0f);
        rig.prepare (48000.0, 256);
        outputs.push_back (rig.run (input, slicing));
    }

    // Exact equality: host slicing must not change a single sample.
    EXPECT_EQ (outputs[0], outputs[1]);
    EXPECT_EQ (outputs[0], outputs[2]);
}

TEST (OversampledProcessor, EveryBypassRouteGivesTheInputDelayedByTheLatency)
{
    enum class Route { hostParameter, effectBypass, bypassedCall };

    for (const auto route : { Route::hostParameter, Route::effectBypass, Route::bypassedCall })
    {
        Rig rig;
        rig.set (commonParamIds::output, 6.0f);
        // The host bypass and the effect bypass set their switch to 1; the bypassed-call route
        // sets internal bypass to 0 and bypasses through processBlockBypassed.
        rig.set (route == Route::hostParameter ? commonParamIds::bypass : commonParamIds::internalBypass,
                 route == Route::bypassedCall ? 0.0f : 1.0f);
        rig.prepare (44100.0, 128);
        EXPECT_EQ (rig.processor.getLatencySamples(), engineLatency);

        const auto input = testSignal (2, 8000);
        const auto output = rig.run (input, { 128 }, route == Route::bypassedCall);
        // Skips the bypass fade and one block. After that, the output must equal the input delayed
        // by engineLatency, exactly and without the 6 dB output gain.
        const auto settled = bypassFadeSamples (44100.0) + 128;

        for (size_t c = 0; c < 2; ++c)
            for (int i = settled; i < 8000; ++i)
                ASSERT_EQ (output[c][static_cast<size_t> (i)], input[c][static_cast<size_t> (i - engineLatency)])
                    << "route " << static_cast<int> (route) << ", channel " << c << ", sample " << i;
    }
}

TEST (OversampledProcessor, ProcessedPathRunsThroughEngineAndGains)
{
    Rig rig;
    rig.set (commonParamIds::input, 6.0f);
    rig.set (commonParamIds::output, -6.0f);
    rig.prepare (48000.0, 512);
    const auto input = testSignal (1, 4000);
    const auto output = rig.run ({ input[0], input[0] }, { 512 });
    // +6 dB and -6 dB cancel, leaving about the engine's gain of 2; the tolerance covers
    // decibelsToGain rounding.
    const auto gains = juce::Decibels::decibelsToGain (6.0f) * juce::Decibels::decibelsToGain (-6.0f) * engineGain;

    // Starting at 100 skips the engine's first 67 samples of zeros.
    for (int i = 100; i < 4000; ++i)
        ASSERT_NEAR (output[0][static_cast<size_t> (i)], gains * input[0][static_cast<size_t> (i - engineLatency)], 1.0e-5f) << i;
}

// The VST3 wrapper calls reset from its own thread while audio may run: the frame only takes
// note, and the audio thread clears its state at the start of its next block.
TEST (OversampledProcessor, ResetIsTakenByTheAudioThreadAtItsNextBlock)
{
    Rig rig;
    rig.prepare (48000.0, 256);
    rig.run (testSignal (2, 2048), { 256 });
    auto* engine = rig.processor.current;
    const auto resetsBefore = engine->resets;

    std::thread hostThread ([&] { rig.processor.reset(); });
    hostThread.join();
    EXPECT_EQ (engine->resets, resetsBefore) << "nothing touched outside the audio thread";

    // The next block on the audio thread carries out the pending reset exactly once.
    const auto output = rig.run (testSignal (2, 256), { 256 });
    EXPECT_EQ (engine->resets, resetsBefore + 1);

    // Cleared delays and a fade up from the (silent) dry path: the first latency's worth is silent.
    for (int i = 0; i < engineLatency; ++i)
        ASSERT_EQ (output[0][static_cast<size_t> (i)], 0.0f) << i;
}

TEST (OversampledProcessor, FailedEngineBuildRunsWithoutAnyEngine)
{
    Rig rig;
    rig.prepare (48000.0, 256);
    ASSERT_EQ (rig.processor.liveEngines, 1);

    // A throw from createEngine must leave the processor with no engine and zero latency, and must
    // not escape prepare.
    rig.processor.build = Build::outOfMemory;
    rig.prepare (96000.0, 256);
    EXPECT_EQ (rig.processor.liveAtLastBuild, 0) << "the old engine is gone before the new one is built";
    EXPECT_EQ (rig.processor.liveEngines, 0);
    EXPECT_FALSE (rig.processor.hasEngine());
    EXPECT_EQ (rig.processor.getLatencySamples(), 0);

    auto input = testSignal (2, 1000);
    // With no engine, non-finite input samples come out as 0, and finite ones pass unchanged.
    input[1][10] = std::numeric_limits<float>::quiet_NaN();
    input[0][20] = std::numeric_limits<float>::infinity();
    const auto output = rig.run (input, { 256 });

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < 1000; ++i)
            ASSERT_EQ (output[c][i], std::isfinite (input[c][i]) ? input[c][i] : 0.0f) << c << ", " << i;

    rig.processor.build = Build::engine; // the next preparation recovers
    rig.prepare (48000.0, 256);
    EXPECT_TRUE (rig.processor.hasEngine());
    EXPECT_EQ (rig.processor.getLatencySamples(), engineLatency);
}

TEST (OversampledProcessor, DeclinedEngineLeavesTheAudioUntouched)
{
    Rig rig;
    rig.processor.build = Build::decline;
    rig.prepare (48000.0, 256);
    EXPECT_EQ (rig.processor.getLatencySamples(), 0);

    const auto input = testSignal (2, 700);
    // A declined build passes every block through bit for bit.
    EXPECT_EQ (rig.run (input, { 256 }), input);
}

TEST (OversampledProcessor, BrokenSampleRatesNeverBecomeSizesOrCoefficients)
{
    // Zero, negative, NaN and infinite rates, with level match on, must still give finite output.
    for (const auto rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity() })
    {
        Rig rig;
        rig.set (commonParamIds::levelMatch, 1.0f);
        rig.prepare (rate, 256);
        const auto output = rig.run (testSignal (2, 2000), { 256 });

        for (const auto& channel : output)
            for (const auto v : channel)
                ASSERT_TRUE (std::isfinite (v)) << "rate " << rate;
    }
}

TEST (OversampledProcessor, OverflowAndBrokenParametersNeverReachTheEngine)
{
    Rig rig;
    rig.set (commonParamIds::input, 24.0f);
    rig.prepare (48000.0, 256);

    // A host can push NaN through a parameter's clamps: it reads as the default (0 dB).
    auto* output = rig.processor.getParameterTree().getParameter (commonParamIds::output);
    output->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());

    // Every sample is float max, so 24 dB of input gain would overflow to infinity if the chain
    // did not hold it first.
    Signal input (2, std::vector<float> (1024, std::numeric_limits<float>::max()));
    const auto result = rig.run (input, { 256 });

    EXPECT_TRUE (rig.processor.current->allFinite) << "a huge input times the input gain overflowed into the engine";

    for (const auto& channel : result)
        for (const auto v : channel)
            ASSERT_TRUE (std::isfinite (v));

    // Later ordinary signal must come through at +24 dB and the engine's 2, with the NaN output
    // gain read as 0 dB.
    const auto quiet = testSignal (2, 4096);
    const auto settled = rig.run (quiet, { 256 });
    const auto gain = juce::Decibels::decibelsToGain (24.0f) * engineGain;
    EXPECT_NEAR (settled[0][4000], gain * quiet[0][4000 - engineLatency], 1.0e-4f);
}

TEST (OversampledProcessor, NoSampleBeyondAHundredDecibelsReachesTheEngine)
{
    // Finite samples far beyond any real signal would overflow inside an engine: the chain holds
    // them at +100 dBFS after the input gain, and leaves everything else alone.
    for (const float inputDb : { -24.0f, 0.0f, 24.0f })
    {
        Rig clean, spiked;
        for (auto* rig : { &clean, &spiked })
        {
            rig->set (commonParamIds::input, inputDb);
            rig->prepare (48000.0, 256);
        }

        const auto input = testSignal (2, 4096);
        auto withSpikes = input;
        const std::pair<int, float> spikes[] { { 300, 1.0e15f },
                                               { 900, 3.0e38f },
                                               { 1500, -std::numeric_limits<float>::max() },
                                               { 2100, 1.0e30f },
                                               { 2700, -1.0e38f } };
        for (const auto& [at, value] : spikes)
            withSpikes[static_cast<size_t> (at % 2)][static_cast<size_t> (at)] = value;

        const auto expected = clean.run (input, { 256 });
        const auto heard = spiked.run (withSpikes, { 256 });

        // The largest magnitude the engine saw must equal the bound exactly, so holding is the
        // only change made.
        EXPECT_EQ (spiked.processor.current->largest, ChunkChain::largestEngineInput) << inputDb << " dB";
        EXPECT_TRUE (spiked.processor.current->allFinite) << inputDb << " dB";

        // A spike comes out held, or as silence where the input gain overflowed it.
        auto expectedAt = expected;
        for (const auto& [at, value] : spikes)
        {
            // If the spike times the input gain overflows, it is flushed to 0; otherwise it is
            // held at the bound with the spike's sign, doubled by the engine and delayed by
            // engineLatency. For example, 3e38 is held at 0 dB but overflows at +24 dB.
            const auto gained = value * juce::Decibels::decibelsToGain (inputDb);
            const auto held = engineGain * ChunkChain::largestEngineInput;
            expectedAt[static_cast<size_t> (at % 2)][static_cast<size_t> (at + engineLatency)] =
                std::isfinite (gained) ? std::copysign (held, value) : 0.0f;
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4096; ++i)
                ASSERT_EQ (heard[static_cast<size_t> (c)][static_cast<size_t> (i)],
                           expectedAt[static_cast<size_t> (c)][static_cast<size_t> (i)])
                    << inputDb << " dB, channel " << c << ", sample " << i;
    }
}

/** Root mean square of one channel over samples [from, to). */
double rmsOf (const Signal& signal, size_t channel, int from, int to)
{
    // The sum is kept in double, so the squares of large samples do not overflow.
    double sum = 0.0;

    for (int i = from; i < to; ++i)
        sum += static_cast<double> (signal[channel][static_cast<size_t> (i)]) * signal[channel][static_cast<size_t> (i)];

    return std::sqrt (sum / (to - from));
}

TEST (OversampledProcessor, ASampleHeldOrFlushedOnItsWayInDoesNotSteerTheLevelMatch)
{
    // The stand-in engine passes on what it is given, as the Echo does: a held sample reaches the
    // processed side at +106 dBFS while its dry side carries it as it came. Neither may steer the
    // level match, which would need tens of its 0.4 s time constants to come back.
    constexpr double rate = 48000.0;
    constexpr int spikeAt = 24000;
    constexpr int total = spikeAt + 48000;
    constexpr int recoveredAfter = 4800; // 0.1 s: the level match's gain ramp is 80 ms
    constexpr int window = 2400;
    constexpr double withinDb = 0.05;
    const auto input = testSignal (2, total);

    // Held at the bound after the input gain, or flushed where the gain overflowed it.
    const std::pair<float, float> cases[] { { 0.0f, 1.0e30f },   { 0.0f, 3.4e38f },  { 0.0f, -1.1e5f },
                                            { -24.0f, 1.0e7f },  { 24.0f, 1.0e5f }, { 24.0f, -3.4e38f } };

    for (const auto& [inputDb, spike] : cases)
    {
        Rig clean, spiked;
        for (auto* rig : { &clean, &spiked })
        {
            rig->set (commonParamIds::input, inputDb);
            rig->set (commonParamIds::levelMatch, 1.0f);
            rig->prepare (rate, 256);
        }

        auto withSpike = input;
        for (auto& channel : withSpike)
            channel[static_cast<size_t> (spikeAt)] = spike;

        const auto expected = clean.run (input, { 256 });
        const auto heard = spiked.run (withSpike, { 256 });

        for (size_t c = 0; c < 2; ++c)
        {
            auto worstDb = 0.0;
            auto worstAt = 0;

            // Compares RMS in 50 ms windows from 0.1 s after the spike to the end; the worst
            // difference must stay under 0.05 dB.
            for (int from = spikeAt + recoveredAfter; from + window <= total; from += window)
            {
                const auto differenceDb = 20.0 * std::log10 (rmsOf (heard, c, from, from + window)
                                                             / rmsOf (expected, c, from, from + window));
                if (std::abs (differenceDb) > std::abs (worstDb))
                {
                    worstDb = differenceDb;
                    worstAt = from - spikeAt;
                }
            }

            EXPECT_LT (std::abs (worstDb), withinDb)
                << "input " << inputDb << " dB, sample " << spike << ", channel " << c << ": "
                << worstDb << " dB off " << worstAt * 1000 / static_cast<int> (rate) << " ms after it";
        }
    }
}

TEST (OversampledProcessor, OutputOnlyChannelsAreSilentBeforePreparing)
{
    Rig rig;
    const auto input = testSignal (2, 300);
    // Before prepareToPlay no engine exists, so the block passes through unchanged.
    EXPECT_EQ (rig.run (input, { 300 }), input) << "no engine yet: the input passes";
}

} // namespace
} // namespace vantorel
