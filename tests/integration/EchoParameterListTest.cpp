// The Echo's eighteen parameters and its bus layouts as a host sees them through each format.

#include "support/EchoBinaries.h"
#include "support/ParameterListing.h"

#include <gtest/gtest.h>

namespace vantorel::integration
{
namespace
{
// One row of what the host's listing must show for a parameter. The id is the only key used to
// find the entry, and choices stay empty for continuous parameters so that choicesOf must also
// come back empty.
struct ExpectedEchoParameter
{
    const char* id;
    const char* name;
    const char* kind;
    std::vector<std::string> choices;
    double defaultValue; // plain value, or the default choice's index
    const char* vst3DefaultText; // what the plug-in shows; LV2 hosts format values themselves
};

// Built once on first call and returned by reference, so the loop's repeated calls do not rebuild
// it. The order of rows is the order a VST3 host must list. For a choice, defaultValue is an index
// into choices: echocharacter's 5 counts Vintage Dark 0 through Balanced Smooth 4 to Balanced, and
// oversample's 1 gives "8x".
const std::vector<ExpectedEchoParameter>& echoParameters()
{
    static const std::vector<ExpectedEchoParameter> expected {
        { "input", "Input", "continuous", {}, 0.0, "0.0" },
        { "echotime", "Echo Time", "continuous", {}, 350.0, "350" },
        { "echosync", "Echo Sync", "choice",
          { "Free", "1/1", "1/2.", "1/2", "1/4.", "1/2T", "1/4", "1/8.", "1/4T", "1/8", "1/16.", "1/8T", "1/16", "1/16T", "1/32" },
          0, "Free" },
        { "echofeedback", "Feedback", "continuous", {}, 0.35, "35 %" },
        { "echomix", "Echo Mix", "continuous", {}, 0.35, "35 %" },
        { "echodrive", "Record Drive", "continuous", {}, 0.35, "35 %" },
        { "echocharacter", "Echo Character", "choice",
          { "Vintage Dark", "Vintage Warm", "Vintage", "Vintage Gritty", "Balanced Smooth", "Balanced", "Modern", "Modern Crisp" },
          5, "Balanced" },
        { "echowow", "Wow Depth", "continuous", {}, 0.25, "25 %" },
        { "echowowrate", "Wow Speed", "continuous", {}, 0.7, "1429 ms" },
        { "echotone", "Echo Tone", "continuous", {}, 0.0, "0 %" },
        { "echocomp", "Tape Compression", "choice", { "Off", "Soft", "Warm", "Glue", "Squash", "Pump" }, 0, "Off" },
        { "echoheads", "Heads", "choice", { "Single", "Dual", "Triple", "1 + 3", "2 + 3", "Quad" }, 0, "Single" },
        { "echoduck", "Ducking", "continuous", {}, 0.0, "0 %" },
        { "oversample", "Oversampling", "choice", { "4x", "8x", "16x" }, 1, "8x" },
        { "output", "Output", "continuous", {}, 0.0, "0.0" },
        { "levelmatch", "Level Match", "toggle", offOn, 0, "Off" },
        { "bypass", "Bypass", "toggle", offOn, 0, "Off" },
        { "intbypass", "Effect Bypass", "toggle", offOn, 0, "Off" },
    };
    return expected;
}


// Empty fixture, parameterized over the binaries so the same checks run once per format.
class EchoParameterList : public ::testing::TestWithParam<PluginBinary>
{
};

TEST_P (EchoParameterList, ShowsTheEighteenParametersWithNamesChoicesAndDefaults)
{
    const auto& plugin = GetParam();
    // The host's "list" command prints JSON describing the loaded plug-in.
    const auto listing = runTestHostForJson ({ "list", plugin.path });
    ASSERT_TRUE (listing.isObject());
    EXPECT_EQ (listing["name"].toString(), "Vantorel Echo");
    EXPECT_EQ ((int) listing["latencySamples"], 67);

    // getArray gives null when the field is not an array, so the ASSERT must stop the test before
    // the pointer is dereferenced.
    const auto* parameters = listing["parameters"].getArray();
    ASSERT_NE (parameters, nullptr);
    // LV2 adds its own "enabled" port as the host's bypass.
    EXPECT_EQ ((size_t) parameters->size(), echoParameters().size() + (plugin.format == "LV2" ? 1u : 0u));

    for (size_t i = 0; i < echoParameters().size(); ++i)
    {
        const auto& expected = echoParameters()[i];
        SCOPED_TRACE (expected.id);
        // Looked up by id rather than by position, because LV2 adds its extra port and its order
        // is not checked.
        const auto parameter = parameterById (listing, expected.id);
        // An ASSERT inside the loop ends the whole test, so a missing parameter also skips the
        // checks of every later row.
        ASSERT_TRUE (parameter.isObject()) << "missing";
        EXPECT_EQ (parameter["name"].toString(), expected.name);
        EXPECT_EQ (parameter["kind"].toString(), expected.kind);
        EXPECT_EQ (choicesOf (parameter), expected.choices);

        if (plugin.format == "VST3")
        {
            // A VST3 host lists them in the layout's order and shows the plug-in's own texts.
            EXPECT_EQ (parameters->getReference ((int) i)["id"].toString(), expected.id);
            EXPECT_EQ (parameter["defaultText"].toString(), expected.vst3DefaultText);
            // Only the row with id "bypass" must carry the host-bypass flag; intbypass and all
            // others must report false.
            EXPECT_EQ ((bool) parameter["hostBypass"], std::string (expected.id) == "bypass");
        }
        else
        {
            // LV2 reports numbers only, so a choice is compared by index: oversample must give 1.0
            // within 1e-6.
            EXPECT_NEAR ((double) parameter["default"], expected.defaultValue, 1e-6);
        }
    }
}

// Not parameterized: it loads both binaries itself so that their layouts can be judged by
// different rules.
TEST (EchoBusLayouts, Vst3AcceptsMonoAndStereoPairsOnlyAndLv2StereoOnly)
{
    const auto vst3 = runTestHostForJson ({ "list", echoVst3().path });
    const auto lv2 = runTestHostForJson ({ "list", echoLv2().path });
    const auto* vst3Layouts = vst3["busLayouts"].getArray();
    const auto* lv2Layouts = lv2["busLayouts"].getArray();
    ASSERT_NE (vst3Layouts, nullptr);
    ASSERT_NE (lv2Layouts, nullptr);

    // Three channels (and more) are refused, so the engine never sees them. VST3 lets a host
    // switch a bus off whatever the plug-in says: those layouts are not asked here.
    for (const auto& layout : *vst3Layouts)
    {
        const auto name = layout["name"].toString();
        // Layouts whose name contains "none" are skipped; every other one must be accepted only if
        // it is mono>mono or stereo>stereo, so mono>stereo must be refused.
        if (! name.contains ("none"))
        {
            EXPECT_EQ ((bool) layout["accepted"], name == "mono>mono" || name == "stereo>stereo") << name;
        }
    }
    // LV2 accepts exactly one layout, stereo>stereo; mono>mono must be refused here, unlike VST3.
    for (const auto& layout : *lv2Layouts)
        EXPECT_EQ ((bool) layout["accepted"], layout["name"].toString() == "stereo>stereo") << layout["name"].toString();
}

// Each instance is named after its format string, such as "VST3" or "LV2", which gtest requires to
// be a valid name.
INSTANTIATE_TEST_SUITE_P (BothFormats,
                          EchoParameterList,
                          ::testing::ValuesIn (echoBinaries()),
                          [] (const auto& info) { return info.param.format; });

} // namespace
} // namespace vantorel::integration
