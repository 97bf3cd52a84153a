// Audio through the Machine's binaries as a host runs them.

#include "support/Render.h"
#include "support/StateBlob.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vantorel::integration
{
namespace
{
// Sample latencies the plug-in reports with the tape at 8x and at 4x oversampling. Runs without an
// oversample setting expect the 8x figure.
constexpr int tapeLatencyAt8x = 45;
constexpr int tapeLatencyAt4x = 40;

// Finds the first non-finite sample in each channel. The distance equals the sample count only
// when none is found, so a failure names the channel.
void expectAllFinite (const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const auto* y = audio.getReadPointer (c);
        const auto* end = y + audio.getNumSamples();
        EXPECT_EQ (std::find_if (y, end, [] (float v) { return ! std::isfinite (v); }) - y, audio.getNumSamples())
            << "channel " << c << " carries a non-finite sample";
    }
}

// Parameterised over the plug-in binaries, one instance per format, with a scratch folder of its
// own for the render files.
class MachineAudio : public ::testing::TestWithParam<PluginBinary>
{
protected:
    ScratchFolder scratch;
};

// The tape runs sample by sample: how a host slices the audio into blocks changes nothing.
TEST_P (MachineAudio, TapeOutputIsTheSameWhateverTheBlockSizes)
{
    const auto& plugin = GetParam();
    constexpr double sampleRate = 48000.0;
    const auto input = makeToneWithNoise (2, 24000, sampleRate, 3);
    // Three slicings of the same input: 512-sample blocks, single samples, and 700-sample blocks
    // run with "--blocks-random 11".
    const std::vector<std::vector<std::string>> slicings { { "--block", "512" },
                                                           { "--block", "1" },
                                                           { "--block", "700", "--blocks-random", "11" } };
    std::vector<juce::AudioBuffer<float>> outputs;

    for (const auto& slicing : slicings)
    {
        const auto rendered = renderThrough (plugin, input, sampleRate, slicing, scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        ASSERT_EQ (rendered.output.getNumSamples(), input.getNumSamples());
        EXPECT_EQ (rendered.startLatency, tapeLatencyAt8x);
        expectAllFinite (rendered.output);
        outputs.push_back (rendered.output);
    }

    // Every later render must match the first one sample for sample on both channels.
    // firstDifference returns -1 when no sample differs.
    for (size_t k = 1; k < outputs.size(); ++k)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (firstDifference (outputs[0].getReadPointer (c), outputs[k].getReadPointer (c), input.getNumSamples()), -1)
                << "slicing " << k << ", channel " << c;

    // It is the tape, not a delayed copy of the input, at a level near the input's.
    const auto& tape = outputs[0];
    // The output shifted back by the latency must differ somewhere in its first 20000 samples from
    // the input, so the plug-in is not simply delaying its input.
    EXPECT_NE (firstDifference (input.getReadPointer (0), tape.getReadPointer (0, tapeLatencyAt8x), 20000), -1);
    // Compares RMS over the second half of the output with the same span of input moved back by
    // the latency. A ratio between 0.5 and 2.0 keeps the tape within about ±6 dB of the input.
    const auto ratio = rmsOf (tape, 0, 12000, 24000) / rmsOf (input, 0, 12000 - tapeLatencyAt8x, 24000 - tapeLatencyAt8x);
    EXPECT_GT (ratio, 0.5);
    EXPECT_LT (ratio, 2.0);
}

// Above 50 kHz there is no tape engine: the plug-in reports no latency and passes audio untouched.
TEST_P (MachineAudio, Above50kHzPassesAudioUnchangedWithNoLatency)
{
    const auto& plugin = GetParam();
    // 96 kHz lies above the 50 kHz limit, so no tape engine runs.
    constexpr double sampleRate = 96000.0;
    const auto input = makeToneWithNoise (2, 48000, sampleRate, 5);
    const auto rendered = renderThrough (plugin, input, sampleRate, { "--block", "1000" }, scratch);

    ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
    EXPECT_EQ (rendered.startLatency, 0);

    // With zero latency, input and output are compared at the same positions, sample for sample.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (firstDifference (input.getReadPointer (c), rendered.output.getReadPointer (c), input.getNumSamples()), -1)
            << "channel " << c;
}

TEST_P (MachineAudio, ReportsTheTapeLatencyForEachRateAndQuality)
{
    const auto& plugin = GetParam();

    struct Case
    {
        double sampleRate;
        const char* oversample;
        int latency;
    };

    // 50000 Hz still reports the 8x latency, so only rates above 50 kHz drop the engine.
    for (const auto& c : { Case { 44100.0, "8x", tapeLatencyAt8x },
                           Case { 48000.0, "8x", tapeLatencyAt8x },
                           Case { 48000.0, "4x", tapeLatencyAt4x },
                           Case { 50000.0, "8x", tapeLatencyAt8x },
                           Case { 96000.0, "8x", 0 } })
    {
        // An LV2 host delivers the setting only after preparing, so the plug-in may rebuild its
        // engine in the background: a pause lets that happen before the latency is read.
        const auto input = makeToneWithNoise (2, 4096, c.sampleRate, 1);
        const auto rendered = renderThrough (plugin, input, c.sampleRate,
                                             { "--set", std::string ("oversample=") + c.oversample, "--pause-at", "1024:800" },
                                             scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        // The last report line carries the latency read after the pause.
        EXPECT_EQ ((int) rendered.report.back()["latencySamples"], c.latency) << c.sampleRate << " Hz at " << c.oversample;
    }
}

// A fresh instance starts with its tape at rest: silence in is silence out from the first sample,
// in either quality (the LV2 case rebuilds its engine for the setting while the render runs).
TEST_P (MachineAudio, SilenceIsSilentFromTheFirstSample)
{
    const auto& plugin = GetParam();
    constexpr double sampleRate = 48000.0;
    // 1e-6 of full scale is 20·log10(1e-6) = −120 dB.
    constexpr float minus120Db = 1.0e-6f;
    juce::AudioBuffer<float> input (2, 24000);
    input.clear();

    for (const auto* oversample : { "4x", "8x" })
    {
        const auto rendered = renderThrough (plugin, input, sampleRate,
                                             { "--set", std::string ("oversample=") + oversample }, scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        ASSERT_EQ (rendered.output.getNumSamples(), input.getNumSamples());

        // getMagnitude is the peak absolute value over the whole channel, so any single sample at
        // or above −120 dB fails.
        for (int c = 0; c < 2; ++c)
            EXPECT_LT (rendered.output.getMagnitude (c, 0, input.getNumSamples()), minus120Db)
                << oversample << ", channel " << c;
    }
}

// Mono runs only against the VST3 binary.
TEST (MachineAudioVst3, MonoRunsThroughTheTape)
{
    ScratchFolder scratch;
    constexpr double sampleRate = 48000.0;
    const auto input = makeToneWithNoise (1, 24000, sampleRate, 5);
    const auto rendered = renderThrough (machineVst3(), input, sampleRate, { "--block", "333" }, scratch);

    ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
    ASSERT_EQ (rendered.output.getNumChannels(), 1);
    EXPECT_EQ (rendered.startLatency, tapeLatencyAt8x);
    expectAllFinite (rendered.output);
    // The mono output's RMS over its second half must exceed half the input's RMS over the same
    // span.
    EXPECT_GT (rmsOf (rendered.output, 0, 12000, 24000), 0.5 * rmsOf (input, 0, 12000, 24000));
}

// One way to bypass the plug-in: a display name, the format that picks the binary, and the render
// arguments that trigger the bypass.
struct BypassRoute
{
    const char* name;
    const char* format;
    std::vector<std::string> arguments;
};

// gtest calls this to print a route in failure messages instead of dumping its bytes.
void PrintTo (const BypassRoute& route, std::ostream* out)
{
    *out << route.format << " " << route.name;
}

// Every way a host or the editor can bypass, per format (LV2 hosts bypass through the
// "enabled" port; JUCE's LV2 module overwrites "bypass" from it on every block).
const BypassRoute bypassRoutes[] = {
    { "BypassParameter", "VST3", { "--set", "bypass=on" } },
    { "EffectBypass", "VST3", { "--set", "intbypass=on" } },
    { "HostBypass", "VST3", { "--bypass-host" } },
    { "EffectBypass", "LV2", { "--set", "intbypass=on" } },
    { "EnabledPortOff", "LV2", { "--set", "enabled=on" } },
    { "HostBypass", "LV2", { "--bypass-host" } },
};

class MachineBypass : public ::testing::TestWithParam<BypassRoute>
{
protected:
    ScratchFolder scratch;
};

TEST_P (MachineBypass, OutputIsTheInputDelayedByTheReportedLatency)
{
    const auto& route = GetParam();
    // The format string decides between the VST3 and LV2 binaries.
    const auto plugin = std::string (route.format) == "VST3" ? machineVst3() : machineLv2();
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    auto arguments = route.arguments;
    // Fixed blocks and raised preamp and input settings are added to each route. The later
    // comparison only passes if none of that processed sound remains.
    arguments.insert (arguments.end(),
                      { "--block", std::to_string (blockSize), "--set", "preamp=8", "--set", "input=12" });

    const auto input = makeToneWithNoise (2, 24000, sampleRate, 9);
    const auto rendered = renderThrough (plugin, input, sampleRate, arguments, scratch);
    ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
    ASSERT_GE (rendered.startLatency, 0);

    // After the bypass crossfade (and a block of margin for where it starts) only dry signal is left.
    const auto latency = rendered.startLatency;
    // Settling point in output samples: the crossfade rounded up to whole samples, plus the
    // latency, plus one block. With latency 45 this is the crossfade samples plus 301.
    const auto settled = (int) std::ceil (bypassCrossfadeMs * 0.001 * sampleRate) + latency + blockSize;
    const auto compared = input.getNumSamples() - settled;

    // Output at settled is matched against input at settled − latency: bypassed audio is the dry
    // input delayed by exactly the reported latency.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (firstDifference (input.getReadPointer (c, settled - latency),
                                    rendered.output.getReadPointer (c, settled), compared),
                   -1)
            << "channel " << c << ", latency " << latency;
}

TEST (MachineRender, ReportsItsRunAndWritesFloatAudioOfTheInputsLength)
{
    ScratchFolder scratch;
    constexpr double sampleRate = 44100.0;
    // The render report is checked for both binaries in one test, not through the parameterised
    // fixture.
    const auto input = makeProgramme (2, 10000, sampleRate, 1);

    for (const auto& plugin : machineBinaries())
    {
        SCOPED_TRACE (plugin.format);
        const auto rendered = renderThrough (plugin, input, sampleRate, { "--block", "128" }, scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        ASSERT_FALSE (rendered.report.empty());

        const auto& prepared = rendered.report.front();
        EXPECT_EQ (prepared["event"], juce::var ("prepared"));
        EXPECT_EQ ((double) prepared["sampleRate"], sampleRate);
        EXPECT_EQ ((int) prepared["blockSize"], 128);

        const auto& done = rendered.report.back();
        EXPECT_EQ (done["event"], juce::var ("done"));
        EXPECT_EQ ((int) done["samples"], input.getNumSamples());
        // Blocks are counted with a rounded-up division: 10000 samples in 128-sample blocks is
        // 78.125, so 79 blocks.
        EXPECT_EQ ((int) done["blocks"], (input.getNumSamples() + 127) / 128);
        EXPECT_EQ (rendered.output.getNumSamples(), input.getNumSamples());

        juce::MemoryBlock wav;
        juce::File (scratch.path ("out.wav")).loadFileAsData (wav);
        const auto* begin = static_cast<const char*> (wav.getData());
        const auto* end = begin + wav.getSize();
        const std::string chunkId ("fmt ");
        // Looks for the "fmt " chunk id. Its data starts 8 bytes on, so fmt[8] is the low byte of
        // the format code (3 is IEEE float), and fmt[22] is the low byte of bits per sample, 14
        // bytes into the data. If the id is missing, the search returns end and the assert fails.
        const auto* fmt = std::search (begin, end, chunkId.begin(), chunkId.end());
        ASSERT_LT (fmt + 24, end) << "no format chunk";
        EXPECT_EQ ((int) fmt[8], 3) << "IEEE float";
        EXPECT_EQ ((int) fmt[22], 32) << "32 bits per sample";
    }
}

TEST (MachineRender, ScheduledChangeReachesThePlugInDuringTheRender)
{
    // Switching "oversample" while audio runs; the state saved after the render shows the switch.
    ScratchFolder scratch;
    constexpr double sampleRate = 48000.0;
    const auto input = makeProgramme (2, 48000, sampleRate, 2);

    for (const auto& plugin : machineBinaries())
    {
        SCOPED_TRACE (plugin.format);
        const auto rendered = renderThrough (plugin, input, sampleRate,
                                             { "--set-at", "12000:oversample=0", "--set-at", "30000:input=-6",
                                               "--state-out", scratch.path ("after.blob"), "--raw" },
                                             scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        // 512-sample blocks split at 12000 and 30000: 24 + 36 + 36.
        EXPECT_EQ ((int) rendered.report.back()["blocks"], 96);

        juce::MemoryBlock blob;
        juce::File (scratch.path ("after.blob")).loadFileAsData (blob);
        // Reads the saved state back into parameter values by name. Oversample must be stored once
        // and read as 0.
        const auto values = parameterValuesIn (decodeBlob (blob));
        ASSERT_EQ (values.count ("oversample"), 1u);
        EXPECT_EQ (values.at ("oversample"), 0.0);
        // "input" is compared with a tolerance instead of exactly.
        EXPECT_NEAR (values.at ("input"), -6.0, 1.0e-4);
    }
}

TEST (MachineRender, ThirtySecondsAtDefaultAndHotSettings)
{
    ScratchFolder scratch;
    constexpr double sampleRate = 48000.0;
    // 30 s at 48 kHz is 1,440,000 samples per channel.
    constexpr int thirtySeconds = 30 * 48000;
    const auto input = makeProgramme (2, thirtySeconds, sampleRate, 4);
    // Every listed setting is pushed high at the same time to drive the tape hard.
    const std::vector<std::string> hot { "--set", "input=24", "--set", "preamp=8", "--set", "character=3",
                                         "--set", "compression=7", "--set", "air=6", "--set", "wowflutter=6",
                                         "--set", "output=24" };

    for (const auto& plugin : machineBinaries())
    {
        for (const auto& settings : { std::vector<std::string> {}, hot })
        {
            SCOPED_TRACE (plugin.format + (settings.empty() ? " at defaults" : " at hot settings"));
            const auto rendered = renderThrough (plugin, input, sampleRate, settings, scratch);
            ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
            ASSERT_EQ (rendered.output.getNumSamples(), thirtySeconds);
            expectAllFinite (rendered.output);

            // The tape saturates: even driven hard it never leaves a sane range.
            EXPECT_LT (rendered.output.getMagnitude (0, thirtySeconds), settings.empty() ? 4.0f : 64.0f);
            // RMS above 0.01 over the first quarter shows the output is not near silence.
            EXPECT_GT (rmsOf (rendered.output, 0, 0, thirtySeconds / 4), 0.01);
        }
    }
}

// Switching "Quality" while audio runs: the new engine is built in the background, the host
// hears of its latency, and the hand-over leaves no gap and no burst.
TEST (MachineRender, QualitySwitchWhileRunningReportsTheNewLatencyWithoutAGap)
{
    ScratchFolder scratch;
    constexpr double sampleRate = 48000.0;
    // The switch to 4x comes one second into the four-second input.
    constexpr int switchAt = 48000;
    const auto input = makeToneWithNoise (2, 4 * 48000, sampleRate, 6);

    for (const auto& plugin : machineBinaries())
    {
        SCOPED_TRACE (plugin.format);
        // The render is far faster than real time: pause at the switch so the builder's settle
        // time and build pass in wall-clock time, as they would while a host plays.
        const auto rendered = renderThrough (plugin, input, sampleRate,
                                             { "--block", "480", "--set-at", std::to_string (switchAt) + ":oversample=4x",
                                               "--pause-at", std::to_string (switchAt + 4800) + ":1500" },
                                             scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        // The render starts at 8x, before the switch.
        EXPECT_EQ (rendered.startLatency, tapeLatencyAt8x);

        std::vector<int> reported;
        // Collects every latency event the host saw. The last one, and the final report line, must
        // give the 4x latency.
        for (const auto& line : rendered.report)
            if (line["event"] == juce::var ("latency"))
                reported.push_back ((int) line["latencySamples"]);

        ASSERT_FALSE (reported.empty()) << "no latency change reported";
        EXPECT_EQ (reported.back(), tapeLatencyAt4x);
        EXPECT_EQ ((int) rendered.report.back()["latencySamples"], tapeLatencyAt4x);

        const auto& out = rendered.output;
        // Level and peak over the 9600 samples (0.2 s) before the switch are the references for
        // the hand-over.
        const auto levelBefore = rmsOf (out, 0, switchAt - 9600, switchAt);
        const auto peakBefore = out.getMagnitude (0, switchAt - 9600, 9600);

        // Each 480-sample (10 ms) block from the switch to the end must keep its RMS above 60% of
        // the earlier level and its peak below 125% of the earlier peak.
        for (int start = switchAt; start + 480 <= out.getNumSamples(); start += 480)
        {
            ASSERT_GT (rmsOf (out, 0, start, start + 480), 0.6 * levelBefore) << "gap at " << start;
            ASSERT_LT (out.getMagnitude (0, start, 480), 1.25f * peakBefore) << "burst at " << start;
        }
    }
}

// Each instance is named after its format.
INSTANTIATE_TEST_SUITE_P (BothFormats,
                          MachineAudio,
                          ::testing::ValuesIn (machineBinaries()),
                          [] (const auto& info) { return info.param.format; });

// Route instances are named format, then underscore, then route name, such as "VST3_HostBypass",
// so the two "HostBypass" routes stay distinct.
INSTANTIATE_TEST_SUITE_P (EveryRoute,
                          MachineBypass,
                          ::testing::ValuesIn (bypassRoutes),
                          [] (const auto& info)
                          { return std::string (info.param.format) + "_" + info.param.name; });

} // namespace
} // namespace vantorel::integration
