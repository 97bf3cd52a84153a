// The Machine rendered as a host's offline bounce renders it (VST3 offline process mode, LV2
// freewheeling): the Quality applies from the start, and the audio does not depend on how fast
// the render runs.

#include "support/Render.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

namespace vantorel::integration
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int tapeLatencyAt4x = 40;
// The hand-over holds the old engine for the new one's latency, rounded up to whole 512-sample
// blocks, then crossfades over 12 ms: the new engine is heard well within 20 ms.
constexpr int heardWithinSamples = 960;

class MachineOfflineRender : public ::testing::TestWithParam<PluginBinary>
{
protected:
    Rendered render (const juce::AudioBuffer<float>& input, std::vector<std::string> arguments)
    {
        arguments.push_back ("--offline");
        auto rendered = renderThrough (GetParam(), input, sampleRate, arguments, scratch);
        EXPECT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        EXPECT_EQ (rendered.output.getNumSamples(), input.getNumSamples());
        return rendered;
    }

    ScratchFolder scratch;
};

TEST_P (MachineOfflineRender, QualitySetBeforeTheRenderIsHeardFromItsStart)
{
    const auto input = makeToneWithNoise (2, 9600, sampleRate, 7);
    const auto at8x = render (input, {});
    const auto at4x = render (input, {"--set", "oversample=4x"});
    ASSERT_EQ (at4x.output.getNumSamples(), input.getNumSamples());

    for (int c = 0; c < 2; ++c)
    {
        const auto first = firstDifference (at8x.output.getReadPointer (c), at4x.output.getReadPointer (c),
                                            input.getNumSamples());
        EXPECT_GE (first, 0) << "channel " << c << " is the 8x render";
        EXPECT_LT (first, heardWithinSamples) << "channel " << c;
    }

    EXPECT_EQ ((int)at4x.report.back()["latencySamples"], tapeLatencyAt4x);
}

TEST_P (MachineOfflineRender, ARenderIsTheSameHoweverFastItRuns)
{
    // Three switches of the Quality, the last two within the builder's 120 ms settle time. The
    // slow render stalls after each switch for longer than a build takes in real time; its
    // stalls lie on block boundaries, so both renders run the same blocks.
    constexpr int firstSwitch = 24 * 512;
    const auto input = makeProgramme (2, 48000, sampleRate, 8);
    const std::vector<std::string> switches{"--set-at", std::to_string (firstSwitch) + ":oversample=4x",
                                            "--set-at", "30720:oversample=8x",
                                            "--set-at", "31744:oversample=4x"};
    auto stalled = switches;
    for (const auto* pause : {"12800:400", "31232:200", "32256:400"})
    {
        stalled.push_back ("--pause-at");
        stalled.push_back (pause);
    }

    const auto unchanged = render (input, {});
    const auto fast = render (input, switches);
    const auto slow = render (input, stalled);
    ASSERT_EQ (fast.output.getNumSamples(), input.getNumSamples());
    ASSERT_EQ (slow.output.getNumSamples(), input.getNumSamples());

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (firstDifference (fast.output.getReadPointer (c), slow.output.getReadPointer (c),
                                    input.getNumSamples()),
                   -1)
            << "channel " << c;

        const auto switched = firstDifference (unchanged.output.getReadPointer (c),
                                               fast.output.getReadPointer (c), input.getNumSamples());
        EXPECT_GE (switched, firstSwitch) << "channel " << c;
        EXPECT_LT (switched, firstSwitch + heardWithinSamples) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P (BothFormats,
                          MachineOfflineRender,
                          ::testing::ValuesIn (machineBinaries()),
                          [] (const auto& info) { return info.param.format; });

} // namespace
} // namespace vantorel::integration
