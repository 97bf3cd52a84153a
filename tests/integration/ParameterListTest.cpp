// The Machine's twelve parameters as a host sees them through each format.

#include "support/StateBlob.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace vantorel::integration
{
namespace
{
// The view a host should get of one parameter, compared field by field with the listing's entry.
// Its kind is one of "continuous", "choice" or "toggle", and for choices and toggles the range and
// default are step indices.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* kind;
    std::vector<std::string> choices; // empty for continuous parameters
    double minimum;
    double maximum;
    double defaultValue; // own units, or the default choice's index
};

// Shared by the three toggles, so their texts are checked against the same two strings as the
// choices.
const std::vector<std::string> offOn{ "Off", "On" };

// Built once on first call and handed out by reference. The order of entries is the layout order
// that the VST3 test checks index by index. A choice's default indexes its texts: speed's 2 is "15
// ips".
const std::vector<ExpectedParameter>& machineParameters()
{
    static const std::vector<ExpectedParameter> expected{
        { "input", "Input", "continuous", {}, -24.0, 24.0, 0.0 },
        { "preamp",
          "Preamp",
          "choice",
          { "Transparent", "Clean", "Clean Boost", "Clean Loud", "Warm", "Driven", "Hot", "Distorted",
            "Crushed" },
          0,
          8,
          1 },
        { "speed", "Tape Speed", "choice", { "3.75 ips", "7.5 ips", "15 ips", "30 ips" }, 0, 3, 2 },
        { "character",
          "Tape Character",
          "choice",
          { "Vintage Dark", "Vintage Warm", "Vintage", "Vintage Gritty", "Balanced Smooth", "Balanced",
            "Modern", "Modern Crisp" },
          0,
          7,
          5 },
        { "compression",
          "Tape Compression",
          "choice",
          { "Off", "Light", "Medium", "Punchy", "Glue", "Slam", "Heavy", "Squashed" },
          0,
          7,
          1 },
        { "air",
          "Air",
          "choice",
          { "Off", "Light", "Clear", "Bright", "De-Mud", "Focused", "Deep Clean" },
          0,
          6,
          1 },
        { "wowflutter",
          "Wow & Flutter",
          "choice",
          { "Off", "Subtle", "Haze", "Warble", "Seasick", "Wobble", "Meltdown" },
          0,
          6,
          0 },
        { "oversample", "Oversampling", "choice", { "4x", "8x" }, 0, 1, 1 },
        { "output", "Output", "continuous", {}, -24.0, 24.0, 0.0 },
        { "levelmatch", "Level Match", "toggle", offOn, 0, 1, 0 },
        { "bypass", "Bypass", "toggle", offOn, 0, 1, 0 },
        { "intbypass", "Effect Bypass", "toggle", offOn, 0, 1, 0 },
    };
    return expected;
}


/** The listing's parameters that are the plug-in's own: LV2 adds its host bypass port. */
std::vector<juce::var> ownParameters (const juce::var& listing, const std::string& format)
{
    std::vector<juce::var> own;

    // A listing without a "parameters" array gives an empty list here, so the caller's count check
    // fails instead of this function.
    if (const auto* parameters = listing["parameters"].getArray())
        for (const auto& parameter : *parameters)
            if (! (format == "LV2" && parameter["formatId"].toString() == "sym:enabled"))
                own.push_back (parameter);

    return own;
}

class MachineParameterList : public ::testing::TestWithParam<PluginBinary>
{
};

TEST_P (MachineParameterList, ShowsTheTwelveParametersWithNamesRangesAndDefaults)
{
    const auto listing = runTestHostForJson ({ "list", GetParam().path });
    ASSERT_TRUE (listing.isObject());
    EXPECT_EQ (listing["name"].toString(), "Vantorel Machine");
    // Counting own parameters lets one table serve both formats. An extra parameter fails here
    // even when every expected id is found below.
    EXPECT_EQ (ownParameters (listing, GetParam().format).size(), machineParameters().size());

    for (const auto& expected : machineParameters())
    {
        // Tags each failure with the parameter id, since the loop runs twelve times.
        SCOPED_TRACE (expected.id);
        const auto parameter = parameterById (listing, expected.id);
        // ASSERT ends the whole test at the first missing parameter, not just this pass of the
        // loop.
        ASSERT_TRUE (parameter.isObject()) << "missing";
        EXPECT_EQ (parameter["name"].toString(), expected.name);
        EXPECT_EQ (parameter["kind"].toString(), expected.kind);
        EXPECT_DOUBLE_EQ ((double) parameter["min"], expected.minimum);
        EXPECT_DOUBLE_EQ ((double) parameter["max"], expected.maximum);
        EXPECT_DOUBLE_EQ ((double) parameter["default"], expected.defaultValue);
        // The listing reports the live value as well as the default, so both must match on an
        // instance that nothing has changed.
        EXPECT_DOUBLE_EQ ((double) parameter["value"], expected.defaultValue)
            << "a fresh instance is at its default";
    }
}

// Kept apart: see the note on the LV2 choice texts in CMakeLists.txt.
class MachineChoiceTexts : public ::testing::TestWithParam<PluginBinary>
{
};

TEST_P (MachineChoiceTexts, ShowsEveryChoiceText)
{
    const auto listing = runTestHostForJson ({ "list", GetParam().path });

    for (const auto& expected : machineParameters())
    {
        // Only continuous parameters are skipped. Toggles carry offOn, so their "Off"/"On" texts
        // are checked too.
        if (expected.choices.empty())
            continue;

        SCOPED_TRACE (expected.id);
        const auto parameter = parameterById (listing, expected.id);
        EXPECT_EQ (choicesOf (parameter), expected.choices);
        // The stored default is a double used as an index. For character, 5 gives "Balanced".
        EXPECT_EQ (parameter["defaultText"].toString().toStdString(),
                   expected.choices[(size_t) expected.defaultValue]);
    }
}

TEST_P (MachineChoiceTexts, ChoiceTextSelectsTheSameStepAsItsIndex)
{
    // A host that shows the choice texts must set the step that the text names.
    ScratchFolder scratch;
    const auto byText = scratch.path ("by-text.blob");
    const auto byIndex = scratch.path ("by-index.blob");

    // In the table, indices 6, 7 and 0 are "Hot", "Modern Crisp" and "3.75 ips", the texts given
    // in the second save.
    ASSERT_EQ (runTestHost ({ "save-state", GetParam().path, "--raw", "--out", byIndex, "--set", "preamp=6",
                              "--set", "character=7", "--set", "speed=0" })
                   .exitCode,
               0);
    const auto result =
        runTestHost ({ "save-state", GetParam().path, "--raw", "--out", byText, "--set", "preamp=Hot",
                       "--set", "character=Modern Crisp", "--set", "speed=3.75 ips" });
    ASSERT_EQ (result.exitCode, 0) << describe (result);

    juce::MemoryBlock textBlob, indexBlob;
    juce::File (byText).loadFileAsData (textBlob);
    juce::File (byIndex).loadFileAsData (indexBlob);
    // Only the decoded XML text is compared, so both saves must store the same steps for the test
    // to pass.
    EXPECT_EQ (decodeBlob (textBlob).text, decodeBlob (indexBlob).text);
}

TEST_P (MachineParameterList, GainsMoveInSteps)
{
    // The formats do not report the 0.1 dB step of "Input" and "Output"; the plug-in applies it.
    const auto dump = runTestHostForJson (
        { "state-dump", GetParam().path, "--set", "input=3.14", "--set", "output=-7.26" });
    // Values are read from the saved blob, not the listing, so the plug-in's own rounding is what
    // is checked: 3.14 becomes 3.1 and -7.26 becomes -7.3.
    const auto values = parameterValuesIn (decodeBlob (blobFromDump (dump)));

    // Checked before at(), so a missing entry fails as an assertion rather than an exception.
    ASSERT_EQ (values.count ("input"), 1u);
    EXPECT_NEAR (values.at ("input"), 3.1, 1.0e-4);
    EXPECT_NEAR (values.at ("output"), -7.3, 1.0e-4);
}

TEST (MachineParameterListVst3, KeepsTheLayoutOrderAndOffersBypassToTheHost)
{
    const auto listing = runTestHostForJson ({ "list", machineVst3().path });
    const auto* parameters = listing["parameters"].getArray();
    ASSERT_NE (parameters, nullptr);
    // The VST3 listing is not filtered, so it must hold exactly the twelve parameters and no host
    // port of its own.
    ASSERT_EQ ((size_t) parameters->size(), machineParameters().size());

    for (size_t i = 0; i < machineParameters().size(); ++i)
    {
        const auto& parameter = parameters->getReference ((int) i);
        EXPECT_EQ (parameter["id"].toString(), machineParameters()[i].id);
        // Exactly one parameter may carry the host bypass flag, and it must be "bypass". A flag on
        // any other parameter fails, and so does a missing flag on bypass.
        EXPECT_EQ ((bool) parameter["hostBypass"], parameter["id"].toString() == "bypass")
            << parameter["id"].toString();
    }
}

TEST (MachineParameterListLv2, OffersTheEnabledPortAsTheHostBypass)
{
    const auto listing = runTestHostForJson ({ "list", machineLv2().path });
    // Looked up by id in the raw listing, since LV2 offers this port apart from the plug-in's
    // twelve.
    const auto enabled = parameterById (listing, "enabled");

    ASSERT_TRUE (enabled.isObject());
    EXPECT_TRUE ((bool) enabled["hostBypass"]);
    EXPECT_EQ (enabled["value"], juce::var (0.0)) << "not bypassed by default";
}

// Each instance is named after the binary's format string, so a failure shows which format broke.
INSTANTIATE_TEST_SUITE_P (BothFormats,
                          MachineParameterList,
                          ::testing::ValuesIn (machineBinaries()),
                          [] (const auto& info) { return info.param.format; });

// A separate suite from MachineParameterList, so the choice-text tests can be selected or excluded
// on their own.
INSTANTIATE_TEST_SUITE_P (BothFormats,
                          MachineChoiceTexts,
                          ::testing::ValuesIn (machineBinaries()),
                          [] (const auto& info) { return info.param.format; });

} // namespace
} // namespace vantorel::integration
