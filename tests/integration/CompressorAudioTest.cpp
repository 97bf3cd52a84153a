// Audio through the Compressor's binaries as a host runs them.

#include "support/Render.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace vantorel::integration
{
namespace
{
constexpr int compressorLatency = 67;

class CompressorAudio : public ::testing::TestWithParam<PluginBinary>
{
protected:
    ScratchFolder scratch;
};

// Nine renders, three sample rates by three oversampling factors, and the trace names the pair so
// a failure says which one it was; every latency a render reports must equal 67, so a change
// part-way through the run fails as well.
TEST_P (CompressorAudio, LatencyIs67ForEveryRateAndQuality)
{
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0 })
        for (const auto* quality : { "4x", "8x", "16x" })
        {
            SCOPED_TRACE (::testing::Message() << sampleRate << " Hz at " << quality);
            const auto input = makeToneWithNoise (2, 4096, sampleRate, 1);
            const auto rendered = renderThrough (GetParam(), input, sampleRate, { "--set", std::string ("oversample=") + quality }, scratch);
            ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);

            for (const auto latency : reportedLatencies (rendered))
                EXPECT_EQ (latency, compressorLatency);
        }
}

// Switching "Quality" while audio runs keeps the latency and hands over between the two
// oversampled paths: every output sample lies between what steady runs at the old and at the
// new factor give, so there is neither a gap nor a burst, and the new factor's sound follows.
TEST_P (CompressorAudio, QualitySwitchWhileRunningKeepsLatencyWithoutGapOrBurst)
{
    constexpr double sampleRate = 48000.0;
    constexpr float tolerance = 1.0e-3f;
    // Three seconds at 48 kHz, long enough for switches at samples 48000 and 96000 plus the 4800
    // samples checked after each.
    const auto input = makeToneWithNoise (2, 3 * 48000, sampleRate, 6);

    std::map<std::string, juce::AudioBuffer<float>> steady;

    // Steady references: one render per factor with no switch, in the same 480-sample blocks as
    // the switched renders, so block boundaries fall on the same samples.
    for (const auto* quality : { "4x", "8x", "16x" })
    {
        const auto rendered = renderThrough (GetParam(), input, sampleRate,
                                             { "--block", "480", "--set", std::string ("oversample=") + quality }, scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        steady[quality] = rendered.output;
    }

    // A switch from the factor before it to the last of `to`, through the ones before that: two
    // switches in a row (10 or 100 samples apart, in the first one's hold or fade) as well.
    struct Switch
    {
        int at;
        std::vector<const char*> factors; ///< from, (through), to
    };

    struct SwitchedRender
    {
        std::vector<std::string> arguments;
        std::vector<Switch> switches;
    };

    // The first render switches from the default 8x to 16x at 48000 and on to 4x at 96000; the
    // second makes each a double switch (16x then 4x 100 samples later, 4x to 16x then 8x 10
    // samples later), so its bounds span all three factors met.
    const SwitchedRender renders[] = {
        { { "--set-at", "48000:oversample=16x", "--set-at", "96000:oversample=4x" },
          { { 48000, { "8x", "16x" } }, { 96000, { "16x", "4x" } } } },
        { { "--set-at", "48000:oversample=16x", "--set-at", "48100:oversample=4x", "--set-at", "96000:oversample=16x",
            "--set-at", "96010:oversample=8x" },
          { { 48000, { "8x", "16x", "4x" } }, { 96000, { "4x", "16x", "8x" } } } },
    };

    for (const auto& render : renders)
    {
        auto arguments = render.arguments;
        // The block size goes first so the switched renders are sliced like the steady ones.
        arguments.insert (arguments.begin(), { "--block", "480" });
        const auto switched = renderThrough (GetParam(), input, sampleRate, arguments, scratch);
        ASSERT_EQ (switched.process.exitCode, 0) << describe (switched.process);

        for (const auto latency : reportedLatencies (switched))
            EXPECT_EQ (latency, compressorLatency);

        for (const auto& change : render.switches)
            for (int c = 0; c < 2; ++c)
            {
                // From one block before the switch to 4800 samples (100 ms) after it, each output
                // sample must lie within the smallest and largest steady output of the factors in
                // `factors`, widened by the tolerance.
                for (int i = change.at - 480; i < change.at + 4800; ++i)
                {
                    float low = steady[change.factors.front()].getSample (c, i), high = low;
                    for (const auto* factor : change.factors)
                    {
                        low = std::min (low, steady[factor].getSample (c, i));
                        high = std::max (high, steady[factor].getSample (c, i));
                    }
                    const auto y = switched.output.getSample (c, i);
                    ASSERT_TRUE (y >= low - tolerance && y <= high + tolerance)
                        << "switch at " << change.at << " to " << change.factors.back() << ", channel " << c
                        << ", sample " << i;
                }

                // 1000 samples after the first switch the output must match the final factor's
                // steady output; in the double switches that is 900 and 990 samples after the
                // second switch.
                const auto settled = change.at + 1000;
                const auto& after = steady[change.factors.back()];
                EXPECT_LT (std::abs (switched.output.getSample (c, settled) - after.getSample (c, settled)), tolerance)
                    << "switch at " << change.at;
            }
    }
}

TEST_P (CompressorAudio, BypassGivesTheInputDelayedByExactly67)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    const auto input = makeToneWithNoise (2, 24000, sampleRate, 9);
    // Two routes into bypass: the plug-in's own "intbypass" parameter and the host's bypass; Input
    // at 9 and Peak Reduction at 80 drive the compressor hard, so any of its output that got past
    // the bypass would not match the input.
    const std::vector<std::vector<std::string>> routes { { "--set", "intbypass=on" }, { "--bypass-host" } };

    for (const auto& route : routes)
    {
        SCOPED_TRACE (route.front());
        auto arguments = route;
        arguments.insert (arguments.end(), { "--block", std::to_string (blockSize), "--set", "input=9", "--set", "comppeak=80" });
        const auto rendered = renderThrough (GetParam(), input, sampleRate, arguments, scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        // The starting latency must still be 67 with bypass on, so the delay the host compensates
        // for does not change.
        ASSERT_EQ (rendered.startLatency, compressorLatency);

        // The comparison starts after the bypass crossfade (rounded up to whole samples), the
        // latency and one block; input from settled − 67 is compared with output from settled, so
        // the output must be the input shifted by exactly 67 samples, bit for bit, to the end.
        const auto settled = (int) std::ceil (bypassCrossfadeMs * 0.001 * sampleRate) + compressorLatency + blockSize;
        const auto compared = input.getNumSamples() - settled;

        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (firstDifference (input.getReadPointer (c, settled - compressorLatency),
                                        rendered.output.getReadPointer (c, settled), compared),
                       -1)
                << "channel " << c;
    }
}

TEST_P (CompressorAudio, SilenceGivesExactlyZero)
{
    constexpr double sampleRate = 44100.0;
    // AudioBuffer's constructor does not clear its samples, so the zeros are written explicitly.
    juce::AudioBuffer<float> silence (2, 20000);
    silence.clear();
    // Defaults; Tape Drive at 100 with the Vintage Dark, Crushed and Deep Clean rows at 16x; and
    // tape and oversampling changes mid-render. Each must give exactly zero, not merely something
    // quiet.
    const std::vector<std::vector<std::string>> settings {
        {},
        { "--set", "comptape=Vintage Dark", "--set", "compdrive=100", "--set", "comppreamp=Crushed", "--set", "compair=Deep Clean",
          "--set", "oversample=16x" },
        { "--set", "comptape=Modern Crisp", "--set-at", "10000:comptape=Vintage Gritty", "--set-at", "5000:oversample=4x" },
    };

    for (const auto& setting : settings)
    {
        const auto rendered = renderThrough (GetParam(), silence, sampleRate, setting, scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        ASSERT_EQ (rendered.output.getNumSamples(), silence.getNumSamples());

        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (rendered.output.getMagnitude (c, 0, silence.getNumSamples()), 0.0f)
                << "channel " << c << " with " << setting.size() / 2 << " settings";
    }
}

TEST_P (CompressorAudio, OutputIsTheSameWhateverTheHostSlicing)
{
    constexpr double sampleRate = 48000.0;
    const auto input = makeProgramme (2, 24000, sampleRate, 3);
    // Blocks of 512, of one sample, and of 700 varied by --blocks-random; every output must match
    // the first sample for sample.
    const std::vector<std::vector<std::string>> slicings { { "--block", "512" },
                                                           { "--block", "1" },
                                                           { "--block", "700", "--blocks-random", "11" } };
    std::vector<juce::AudioBuffer<float>> outputs;

    for (const auto& slicing : slicings)
    {
        auto arguments = slicing;
        arguments.insert (arguments.end(), { "--set", "comppeak=70", "--set", "compfocus=Full", "--set", "compair=Focused" });
        const auto rendered = renderThrough (GetParam(), input, sampleRate, arguments, scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        ASSERT_EQ (rendered.output.getNumSamples(), input.getNumSamples());
        outputs.push_back (rendered.output);
    }

    for (size_t k = 1; k < outputs.size(); ++k)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (firstDifference (outputs[0].getReadPointer (c), outputs[k].getReadPointer (c), input.getNumSamples()), -1)
                << "slicing " << k << ", channel " << c;

    // It compresses: the loud programme comes out with less level than it went in with.
    EXPECT_LT (outputs[0].getMagnitude (0, 0, input.getNumSamples()), 4.0f);
}

// Each instance is named after its binary's format string.
INSTANTIATE_TEST_SUITE_P (BothFormats,
                          CompressorAudio,
                          ::testing::ValuesIn (compressorBinaries()),
                          [] (const auto& info) { return info.param.format; });

} // namespace
} // namespace vantorel::integration
