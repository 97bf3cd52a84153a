// Which main-bus layouts the Machine accepts, asked through each format.

#include "support/TestAudio.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <map>

namespace vantorel::integration
{
namespace
{
std::map<std::string, bool> acceptedLayouts (const std::string& plugin)
{
    std::map<std::string, bool> accepted;
    const auto listing = runTestHostForJson ({ "list", plugin });

    if (const auto* layouts = listing["busLayouts"].getArray())
    {
        for (const auto& layout : *layouts)
        {
            const auto name = layout["name"].toString().toStdString();
            accepted[name] = (bool) layout["accepted"];
            EXPECT_EQ ((bool) layout["applied"], (bool) layout["accepted"])
                << name << ": asking and applying disagree";
        }
    }

    return accepted;
}

TEST (MachineBusLayouts, Vst3AcceptsMonoAndStereoPairsOnly)
{
    // VST3 lets a host switch a bus off whatever the plug-in says (JUCE's module then feeds it
    // silence or drops its output), so the layouts with a bus switched off are not asked here.
    const std::map<std::string, bool> expected{
        { "mono>mono", true },  { "stereo>stereo", true }, { "stereo>mono", false }, { "mono>stereo", false },
        { "none>mono", false }, { "lcr>lcr", false },      { "stereo>lcr", false },  { "quad>quad", false },
        { "5.1>5.1", false },   { "stereo>5.1", false },
    };
    const auto accepted = acceptedLayouts (machineVst3().path);

    for (const auto& [layout, shouldAccept] : expected)
    {
        ASSERT_EQ (accepted.count (layout), 1u) << layout;
        EXPECT_EQ (accepted.at (layout), shouldAccept) << layout;
    }
}

TEST (MachineBusLayouts, Lv2DeclaresStereoPortsOnly)
{
    // An LV2 plug-in's ports are fixed in its Turtle description: two in, two out.
    for (const auto& [layout, accepted] : acceptedLayouts (machineLv2().path))
        EXPECT_EQ (accepted, layout == "stereo>stereo") << layout;
}

TEST (MachineBusLayouts, MonoRendersThroughVst3AndIsRefusedByLv2)
{
    ScratchFolder scratch;
    constexpr double sampleRate = 48000.0;
    writeFloatWav (scratch.path ("mono.wav"), makeProgramme (1, 4800, sampleRate, 7), sampleRate);

    const auto vst3 = runTestHost ({ "render", machineVst3().path, "--in", scratch.path ("mono.wav"), "--out",
                                     scratch.path ("vst3.wav") });
    EXPECT_EQ (vst3.exitCode, 0) << describe (vst3);
    EXPECT_EQ (readWavFile (scratch.path ("vst3.wav")).getNumChannels(), 1);

    const auto lv2 = runTestHost ({ "render", machineLv2().path, "--in", scratch.path ("mono.wav"), "--out",
                                    scratch.path ("lv2.wav") });
    EXPECT_EQ (lv2.exitCode, 7) << describe (lv2);
}

} // namespace
} // namespace vantorel::integration
