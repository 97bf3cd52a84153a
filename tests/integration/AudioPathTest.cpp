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
constexpr double bypassCrossfadeMs = 25.0;

struct BlockPattern
{
    const char* name;
    double sampleRate;
    std::vector<std::string> arguments;
};

void PrintTo (const BlockPattern& pattern, std::ostream* out)
{
    *out << pattern.name;
}

const BlockPattern blockPatterns[] = {
    { "Block512At48k", 48000.0, { "--block", "512" } },
    { "SingleSamplesAt44k1", 44100.0, { "--block", "1" } },
    { "OddBlocksAt96k", 96000.0, { "--block", "1000" } },
    { "RandomBlocksAt48k", 48000.0, { "--block", "700", "--blocks-random", "11" } },
};

class MachineAudio : public ::testing::TestWithParam<std::tuple<PluginBinary, BlockPattern>>
{
protected:
    ScratchFolder scratch;
};

TEST_P (MachineAudio, PassesAudioUnchangedWhileThereIsNoTapeEngine)
{
    const auto& [plugin, pattern] = GetParam();
    const auto input = makeProgramme (2, (int) pattern.sampleRate / 2, pattern.sampleRate, 3);
    const auto rendered = renderThrough (plugin, input, pattern.sampleRate, pattern.arguments, scratch);

    ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
    ASSERT_EQ (rendered.output.getNumChannels(), 2);
    ASSERT_EQ (rendered.output.getNumSamples(), input.getNumSamples());
    EXPECT_EQ (rendered.startLatency, 0);

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (firstDifference (input.getReadPointer (c), rendered.output.getReadPointer (c),
                                    input.getNumSamples()),
                   -1)
            << "channel " << c;
}

TEST (MachineAudioVst3, PassesMonoUnchangedWhileThereIsNoTapeEngine)
{
    ScratchFolder scratch;
    constexpr double sampleRate = 48000.0;
    const auto input = makeProgramme (1, 24000, sampleRate, 5);
    const auto rendered = renderThrough (machineVst3(), input, sampleRate, { "--block", "333" }, scratch);

    ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
    ASSERT_EQ (rendered.output.getNumChannels(), 1);
    EXPECT_EQ (
        firstDifference (input.getReadPointer (0), rendered.output.getReadPointer (0), input.getNumSamples()),
        -1);
}

struct BypassRoute
{
    const char* name;
    const char* format;
    std::vector<std::string> arguments;
};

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
    const auto plugin = std::string (route.format) == "VST3" ? machineVst3() : machineLv2();
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    auto arguments = route.arguments;
    arguments.insert (arguments.end(),
                      { "--block", std::to_string (blockSize), "--set", "preamp=8", "--set", "input=12" });

    const auto input = makeProgramme (2, 24000, sampleRate, 9);
    const auto rendered = renderThrough (plugin, input, sampleRate, arguments, scratch);
    ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
    ASSERT_GE (rendered.startLatency, 0);

    // After the bypass crossfade (and a block of margin for where it starts) only dry signal is left.
    const auto latency = rendered.startLatency;
    const auto settled = (int) std::ceil (bypassCrossfadeMs * 0.001 * sampleRate) + latency + blockSize;
    const auto compared = input.getNumSamples() - settled;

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
        EXPECT_EQ ((int) done["blocks"], (input.getNumSamples() + 127) / 128);
        EXPECT_EQ (rendered.output.getNumSamples(), input.getNumSamples());

        juce::MemoryBlock wav;
        juce::File (scratch.path ("out.wav")).loadFileAsData (wav);
        const auto* begin = static_cast<const char*> (wav.getData());
        const auto* end = begin + wav.getSize();
        const std::string chunkId ("fmt ");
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
        const auto values = parameterValuesIn (decodeBlob (blob));
        ASSERT_EQ (values.count ("oversample"), 1u);
        EXPECT_EQ (values.at ("oversample"), 0.0);
        EXPECT_NEAR (values.at ("input"), -6.0, 1.0e-4);
    }
}

TEST (MachineRender, ThirtySecondsAtHotSettingsStayFinite)
{
    ScratchFolder scratch;
    constexpr double sampleRate = 48000.0;
    constexpr int thirtySeconds = 30 * 48000;
    const auto input = makeProgramme (2, thirtySeconds, sampleRate, 4);
    const std::vector<std::string> hot{ "--set",       "input=24",     "--set",         "preamp=8", "--set",
                                        "character=3", "--set",        "compression=7", "--set",    "air=6",
                                        "--set",       "wowflutter=6", "--set",         "output=24" };

    for (const auto& plugin : machineBinaries())
    {
        SCOPED_TRACE (plugin.format);
        const auto rendered = renderThrough (plugin, input, sampleRate, hot, scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        ASSERT_EQ (rendered.output.getNumSamples(), thirtySeconds);

        for (int c = 0; c < 2; ++c)
        {
            const auto* y = rendered.output.getReadPointer (c);
            const auto firstNonFinite =
                std::find_if (y, y + thirtySeconds, [] (float v) { return ! std::isfinite (v); });
            EXPECT_EQ (firstNonFinite - y, thirtySeconds) << "channel " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (BothFormats,
                          MachineAudio,
                          ::testing::Combine (::testing::ValuesIn (machineBinaries()),
                                              ::testing::ValuesIn (blockPatterns)),
                          [] (const auto& info)
                          { return std::get<0> (info.param).format + "_" + std::get<1> (info.param).name; });

INSTANTIATE_TEST_SUITE_P (EveryRoute,
                          MachineBypass,
                          ::testing::ValuesIn (bypassRoutes),
                          [] (const auto& info)
                          { return std::string (info.param.format) + "_" + info.param.name; });

} // namespace
} // namespace vantorel::integration
