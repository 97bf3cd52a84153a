// The Machine's Quality changed under a steady tone, through both formats, offline and in real
// time: the engine hand-over changes the latency (40 samples at 4x, 45 at 8x), and neither the
// bypassed dry path nor a deep wow and flutter may drop out or step while it does.

#include "support/Render.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vantorel::integration
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr double toneHz = 440.0;
constexpr float toneLevel = 0.5f; // -6 dBFS

// Each change is given a second: the real-time build settles for 120 ms, a wow and flutter of
// 47 ms reaches back almost twice that, and the steady tone after it is measured as well.
constexpr int firstChangeAt = 36000;
constexpr int changeSpacing = 48000;
constexpr int changes = 2; // 8x to 4x and back
constexpr int latencyAt4x = 40, latencyAt8x = 45;
constexpr int renderSamples = firstChangeAt + changes * changeSpacing;

// Real time, the builder needs wall-clock time: the host stops some blocks after each change,
// and the new engine is taken at the block after the stop.
constexpr int pauseAfterChangeSamples = 512;
constexpr int pauseMs = 400;

// The click ratio: the largest sample-to-sample step from just before the change to 60 ms after
// the new engine is taken, over the largest step of the steady tone in the 160 ms before the
// change and from 60 to 250 ms after it is taken. A clean change is 1.
constexpr int justBeforeSamples = 32;
constexpr int changeWindowSamples = 2880;
constexpr int steadyBeforeSamples = 7680;
constexpr int steadyAfterEndSamples = 12000;
constexpr double largestClickRatio = 2.5;

// A sine of 440 Hz at 48 kHz is exactly 0 at most once in a row; a longer run is a gap.
constexpr int longestToneZeroRun = 1;
constexpr int startSettledSamples = 9600; // the start: latency, tape and bypass fade settled

juce::AudioBuffer<float> makeTone()
{
    juce::AudioBuffer<float> tone (2, renderSamples);

    for (int i = 0; i < renderSamples; ++i)
        for (int c = 0; c < 2; ++c)
            tone.setSample (c, i, toneLevel * (float) std::sin (2.0 * juce::MathConstants<double>::pi * toneHz * i / sampleRate));

    return tone;
}

float largestStep (const juce::AudioBuffer<float>& audio, int from, int to)
{
    float largest = 0.0f;

    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = std::max (from, 1); i < std::min (to, audio.getNumSamples()); ++i)
            largest = std::max (largest, std::abs (audio.getSample (c, i) - audio.getSample (c, i - 1)));

    return largest;
}

int longestZeroRun (const juce::AudioBuffer<float>& audio, int from)
{
    int longest = 0;

    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        int run = 0;

        for (int i = from; i < audio.getNumSamples(); ++i)
        {
            run = audio.getSample (c, i) == 0.0f ? run + 1 : 0;
            longest = std::max (longest, run);
        }
    }

    return longest;
}

double clickRatio (const juce::AudioBuffer<float>& audio, int changeAt, int takenAt)
{
    const auto steady = std::max (largestStep (audio, changeAt - justBeforeSamples - steadyBeforeSamples, changeAt - justBeforeSamples),
                                  largestStep (audio, takenAt + changeWindowSamples, takenAt + steadyAfterEndSamples));
    return largestStep (audio, changeAt - justBeforeSamples, takenAt + changeWindowSamples) / steady;
}

class MachineQualityChange : public ::testing::TestWithParam<PluginBinary>
{
protected:
    /** Renders the tone with these settings held and the Quality switched to 4x and back to 8x,
        offline or in real time, and checks that it neither drops out nor clicks. */
    void expectNoGapNorClick (const std::vector<std::string>& held)
    {
        const auto tone = makeTone();

        for (const bool offline : {true, false})
        {
            std::vector<std::string> arguments;

            for (const auto& setting : held)
                arguments.insert (arguments.end(), {"--set", setting});

            for (int k = 0; k < changes; ++k)
            {
                const auto at = firstChangeAt + k * changeSpacing;
                arguments.insert (arguments.end(),
                                  {"--set-at", std::to_string (at) + ":oversample=" + (k % 2 == 0 ? "4x" : "8x")});

                if (! offline)
                    arguments.insert (arguments.end(),
                                      {"--pause-at", std::to_string (at + pauseAfterChangeSamples) + ":" + std::to_string (pauseMs)});
            }

            if (offline)
                arguments.push_back ("--offline");

            const auto rendered = renderThrough (GetParam(), tone, sampleRate, arguments, scratch);
            ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
            ASSERT_EQ (rendered.output.getNumSamples(), renderSamples);

            const auto mode = offline ? "offline" : "in real time";
            const auto latencies = reportedLatencies (rendered);
            EXPECT_NE (std::find (latencies.begin(), latencies.end(), latencyAt4x), latencies.end()) << mode;
            EXPECT_EQ (latencies.back(), latencyAt8x) << mode;
            EXPECT_LE (longestZeroRun (rendered.output, startSettledSamples), longestToneZeroRun) << mode;

            for (int k = 0; k < changes; ++k)
            {
                const auto at = firstChangeAt + k * changeSpacing;
                const auto takenAt = offline ? at : at + pauseAfterChangeSamples;
                EXPECT_LE (clickRatio (rendered.output, at, takenAt), largestClickRatio) << mode << ", change " << k + 1;
            }
        }
    }

    ScratchFolder scratch;
};

TEST_P (MachineQualityChange, BypassedAudioGoesOnThroughTheLatencyChange)
{
    expectNoGapNorClick ({"intbypass=On"});
}

// The new engine's wow and flutter reads up to 95 ms back ("Meltdown" at 3.75 ips): it is heard
// only once its reads reach no further back than its own input, and it wobbles in step with the
// engine it replaces.
TEST_P (MachineQualityChange, DeepWowAndFlutterGoesOnThroughTheHandOver)
{
    expectNoGapNorClick ({"wowflutter=Meltdown", "speed=3.75 ips"});
}

INSTANTIATE_TEST_SUITE_P (BothFormats,
                          MachineQualityChange,
                          ::testing::ValuesIn (machineBinaries()),
                          [] (const auto& info) { return info.param.format; });

} // namespace
} // namespace vantorel::integration
