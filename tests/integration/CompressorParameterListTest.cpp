// The Compressor's fifteen parameters as a host sees them through each format.

#include "support/StateBlob.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

namespace vantorel::integration
{
namespace
{
// One parameter as the listing must show it; for choices and toggles the minimum, maximum and
// default are row indices.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* kind;
    std::vector<std::string> choices; // empty for continuous parameters
    double minimum;
    double maximum;
    double defaultValue;  // own units, or the default choice's index
    const char* middle;   // the VST3 text at the middle of the normalised range (shows the skew)
};

// The rows shared by the three toggles.
const std::vector<std::string> offOn { "Off", "On" };

const std::vector<ExpectedParameter>& compressorParameters()
{
    // Built on the first call and kept; the order is the order the VST3 test expects in the
    // listing.
    static const std::vector<ExpectedParameter> expected {
        { "input", "Input", "continuous", {}, -24.0, 24.0, 0.0, "0.0" },
        { "comppeak", "Peak Reduction", "continuous", {}, 0.0, 100.0, 40.0, "50 %" },
        { "compratio", "Ratio", "continuous", {}, 1.5, 10.0, 2.5, "4.7" },
        { "compresp", "Response", "choice", { "Drift", "Velvet", "Warm", "Punch", "Snap", "Bite" }, 0, 5, 2, "Warm" },
        { "comppreamp",
          "Preamp",
          "choice",
          { "Transparent", "Clean", "Clean Boost", "Clean Loud", "Warm", "Driven", "Hot", "Distorted", "Crushed" },
          0,
          8,
          1,
          "Warm" },
        { "compdrive", "Tape Drive", "continuous", {}, 0.0, 100.0, 25.0, "50 %" },
        { "compfocus",
          "Focus",
          "choice",
          { "Natural", "Punch", "Body", "Vocal", "Presence", "Air", "Contour", "Full" },
          0,
          7,
          0,
          "Presence" },
        { "comptape",
          "Tape",
          "choice",
          { "Vintage Dark", "Vintage Warm", "Vintage", "Vintage Gritty", "Balanced Smooth", "Balanced", "Modern",
            "Modern Crisp" },
          0,
          7,
          5,
          "Balanced Smooth" },
        { "compair",
          "Air",
          "choice",
          { "Off", "Light", "Clear", "Bright", "De-Mud", "Focused", "Deep Clean" },
          0,
          6,
          0,
          "Bright" },
        { "compmix", "Mix", "continuous", {}, 0.0, 100.0, 100.0, "50 %" },
        { "oversample", "Oversampling", "choice", { "4x", "8x", "16x" }, 0, 2, 1, "8x" },
        { "output", "Output", "continuous", {}, -24.0, 24.0, 0.0, "0.0" },
        { "levelmatch", "Level Match", "toggle", offOn, 0, 1, 0, "On" },
        { "bypass", "Bypass", "toggle", offOn, 0, 1, 0, "On" },
        { "intbypass", "Effect Bypass", "toggle", offOn, 0, 1, 0, "On" },
    };
    return expected;
}


// Run once per format through the instantiation at the end of the file.
class CompressorParameterList : public ::testing::TestWithParam<PluginBinary>
{
};

TEST_P (CompressorParameterList, ShowsTheFifteenParametersWithNamesRangesDefaultsAndChoices)
{
    const auto& format = GetParam().format;
    const auto listing = runTestHostForJson ({ "list", GetParam().path });
    ASSERT_TRUE (listing.isObject());
    EXPECT_EQ (listing["name"].toString(), "Vantorel Compressor");
    // The same 67 samples the audio tests check in renders.
    EXPECT_EQ ((int) listing["latencySamples"], 67);

    const auto* parameters = listing["parameters"].getArray();
    ASSERT_NE (parameters, nullptr);
    // LV2 adds its "enabled" port as the host's bypass.
    EXPECT_EQ ((size_t) parameters->size(), compressorParameters().size() + (format == "LV2" ? 1 : 0));

    for (const auto& expected : compressorParameters())
    {
        SCOPED_TRACE (expected.id);
        // Looked up by id rather than position, so LV2's extra port does not shift the comparison;
        // order is checked by the VST3 test alone.
        const auto parameter = parameterById (listing, expected.id);
        ASSERT_TRUE (parameter.isObject()) << "missing";
        EXPECT_EQ (parameter["name"].toString(), expected.name);
        EXPECT_EQ (parameter["kind"].toString(), expected.kind);
        EXPECT_DOUBLE_EQ ((double) parameter["min"], expected.minimum);
        EXPECT_DOUBLE_EQ ((double) parameter["max"], expected.maximum);
        EXPECT_DOUBLE_EQ ((double) parameter["default"], expected.defaultValue);
        // A fresh instance's current value must equal its default.
        EXPECT_DOUBLE_EQ ((double) parameter["value"], expected.defaultValue) << "a fresh instance is at its default";

        if (! expected.choices.empty())
        {
            EXPECT_EQ (choicesOf (parameter), expected.choices);
            // The default text is the row at the default's index, e.g. Tape's default 5 gives
            // "Balanced".
            EXPECT_EQ (parameter["defaultText"].toString().toStdString(), expected.choices[(size_t) expected.defaultValue]);
        }
    }
}

// VST3 hosts work in normalised values and show the plug-in's own texts: the skew of "Ratio"
// and the percent texts come through. (LV2 ports carry plain values on a linear scale.)
TEST (CompressorParameterListVst3, KeepsTheOrderSkewAndTexts)
{
    const auto listing = runTestHostForJson ({ "list", compressorVst3().path });
    const auto* parameters = listing["parameters"].getArray();
    ASSERT_NE (parameters, nullptr);
    // Exactly fifteen through VST3, with no extra port.
    ASSERT_EQ ((size_t) parameters->size(), compressorParameters().size());

    // Position i must carry entry i's id and middle text; Ratio, from 1.5 to 10, must show "4.7"
    // at the middle rather than the linear 5.75, which shows its skew.
    for (size_t i = 0; i < compressorParameters().size(); ++i)
    {
        const auto& parameter = parameters->getReference ((int) i);
        const auto& expected = compressorParameters()[i];
        EXPECT_EQ (parameter["id"].toString(), expected.id);
        EXPECT_EQ (parameter["middleText"].toString(), expected.middle) << expected.id;
        // Only "bypass" is flagged as the host's bypass; "intbypass" is an ordinary parameter.
        EXPECT_EQ ((bool) parameter["hostBypass"], parameter["id"].toString() == "bypass") << expected.id;
    }

    EXPECT_EQ (parameterById (listing, "comppeak")["defaultText"].toString(), "40 %");
}

TEST_P (CompressorParameterList, TypedPercentAndChoiceTextsSetTheirValues)
{
    // Values are set by their typed texts, and the state blob the plug-in saves is decoded back to
    // plain values.
    const auto dump = runTestHostForJson ({ "state-dump", GetParam().path, "--set", "comppeak=55", "--set", "compratio=3.14",
                                            "--set", "compair=Deep Clean", "--set", "oversample=16x" });
    const auto values = parameterValuesIn (decodeBlob (blobFromDump (dump)));

    ASSERT_EQ (values.count ("comppeak"), 1u);
    EXPECT_NEAR (values.at ("comppeak"), 55.0, 1e-4);
    EXPECT_NEAR (values.at ("compratio"), 3.1, 1e-4) << "steps of 0.1";
    // Choices are stored as row indices: "Deep Clean" is Air's row 6, "16x" Oversampling's row 2.
    EXPECT_EQ (values.at ("compair"), 6.0);
    EXPECT_EQ (values.at ("oversample"), 2.0);
}

// Each instance is named after its binary's format string.
INSTANTIATE_TEST_SUITE_P (BothFormats,
                          CompressorParameterList,
                          ::testing::ValuesIn (compressorBinaries()),
                          [] (const auto& info) { return info.param.format; });

} // namespace
} // namespace vantorel::integration
