/*
 * Checks that the processor publishes the expected host parameters, with their ids, names, ranges,
 * defaults and choice lists, and checks how readEngineSettings turns the parameter tree's raw
 * values into EngineSettings. The first test walks getParameters() in order against the
 * expectedParameters table, so the table's row order must match the processor's parameter order.
 * The mapping tests store raw values straight into the tree's atomics and read the settings back.
 * Each case uses a fresh processor, so no stored value carries over into the next case.
 */
#include "machine/EngineSettings.h"
#include "machine/VantorelAudioProcessor.h"

#include <gtest/gtest.h>

namespace vantorel::machine
{
namespace
{
// One row of the expected parameter list. An empty choices list means the parameter must not be an
// AudioParameterChoice.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    float minimum, maximum, defaultValue;
    std::vector<const char*> choices;
};

// Row i is compared with the processor's i-th parameter, so reordering rows breaks the test.
// Choice ranges run from index 0 to count - 1, so for example the "speed" default of 2 selects "15
// ips".
const std::vector<ExpectedParameter> expectedParameters {
    { "input", "Input", -24.0f, 24.0f, 0.0f, {} },
    { "preamp", "Preamp", 0, 8, 1,
      { "Transparent", "Clean", "Clean Boost", "Clean Loud", "Warm", "Driven", "Hot", "Distorted", "Crushed" } },
    { "speed", "Tape Speed", 0, 3, 2, { "3.75 ips", "7.5 ips", "15 ips", "30 ips" } },
    { "character", "Tape Character", 0, 7, 5,
      { "Vintage Dark", "Vintage Warm", "Vintage", "Vintage Gritty", "Balanced Smooth", "Balanced", "Modern",
        "Modern Crisp" } },
    { "compression", "Tape Compression", 0, 7, 1,
      { "Off", "Light", "Medium", "Punchy", "Glue", "Slam", "Heavy", "Squashed" } },
    { "air", "Air", 0, 6, 1, { "Off", "Light", "Clear", "Bright", "De-Mud", "Focused", "Deep Clean" } },
    { "wowflutter", "Wow & Flutter", 0, 6, 0, { "Off", "Subtle", "Haze", "Warble", "Seasick", "Wobble", "Meltdown" } },
    { "oversample", "Oversampling", 0, 1, 1, { "4x", "8x" } },
    { "output", "Output", -24.0f, 24.0f, 0.0f, {} },
    { "levelmatch", "Level Match", 0, 1, 0, {} },
    { "bypass", "Bypass", 0, 1, 0, {} },
    { "intbypass", "Effect Bypass", 0, 1, 0, {} },
};

TEST (MachineParameters, TwelveParametersWithTheirIdsNamesRangesDefaultsAndChoices)
{
    VantorelAudioProcessor processor;
    const auto& params = processor.getParameters();
    // ASSERT ends the test when the counts differ, so the index loop below never reads past either
    // list.
    ASSERT_EQ (params.size(), static_cast<int> (expectedParameters.size()));

    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        // dynamic_cast yields null for a parameter that isn't ranged, and the ASSERT_NE below then
        // stops the test before anything dereferences it.
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[static_cast<int> (i)]);
        SCOPED_TRACE (expected.id);
        ASSERT_NE (param, nullptr);

        EXPECT_EQ (param->getParameterID(), expected.id);
        EXPECT_EQ (param->getName (100), expected.name);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_FLOAT_EQ (param->getNormalisableRange().start, expected.minimum);
        EXPECT_FLOAT_EQ (param->getNormalisableRange().end, expected.maximum);
        // The default is held normalised to 0..1, so it is converted back to the plain range
        // before comparing. For example, "preamp" over 0..8 with default 1 is stored as 0.125 and
        // converts back to 1.
        EXPECT_FLOAT_EQ (param->convertFrom0to1 (param->getDefaultValue()), expected.defaultValue);
        EXPECT_EQ (param->getLabel(), juce::String());

        // A choice parameter must list exactly the expected names in the same order. Any other
        // parameter must have an empty choices row.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
        {
            ASSERT_EQ (choice->choices.size(), static_cast<int> (expected.choices.size()));
            for (size_t c = 0; c < expected.choices.size(); ++c)
                EXPECT_EQ (choice->choices[static_cast<int> (c)], expected.choices[c]);
        }
        else
        {
            EXPECT_TRUE (expected.choices.empty());
        }
    }

    // Beyond the table, three more rules are checked: "input" moves in 0.1 dB steps over a linear
    // range (skew 1), "levelmatch" is a bool parameter, and "bypass" is the parameter the
    // processor hands the host as its bypass.
    auto* input = dynamic_cast<juce::AudioParameterFloat*> (processor.getParameterTree().getParameter ("input"));
    ASSERT_NE (input, nullptr);
    EXPECT_FLOAT_EQ (input->range.interval, 0.1f);
    EXPECT_FLOAT_EQ (input->range.skew, 1.0f);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (processor.getParameterTree().getParameter ("levelmatch")),
               nullptr);
    EXPECT_EQ (processor.getBypassParameter(), processor.getParameterTree().getParameter ("bypass"));
}

// Reads the settings from an untouched processor, so every field here comes from the default rows
// in the table above, such as speed row 2 giving 15 ips and oversample 1 giving factor 8.
TEST (EngineSettingsMapping, DefaultsMapThroughTheRows)
{
    VantorelAudioProcessor processor;
    const auto settings = readEngineSettings (processor.getParameterTree());

    EXPECT_EQ (settings.inputOffsetDb, 0.0);
    EXPECT_EQ (settings.drive, 0.0);
    EXPECT_EQ (settings.characterValue, 100.0);
    EXPECT_EQ (settings.speedIps, 15.0);
    EXPECT_DOUBLE_EQ (settings.compression, 0.15);
    EXPECT_NEAR (settings.air, 0.17778, 1e-5);
    EXPECT_EQ (settings.wowFlutter, 0.0);
    EXPECT_EQ (settings.oversamplingFactor, 8);
    EXPECT_EQ (settings.characterMode, characterModes::balanced);
}

// Raw values are set directly, as a host automation lane or a stale state could leave them.
struct RawCase
{
    const char* id;
    float raw;
    // A pointer to member selects which EngineSettings field a case checks, so one loop can check
    // different fields.
    double EngineSettings::*field;
    double expected;
};

// Speed 2.9 truncates to row 2 (15 ips), -3 clamps to row 0 (3.75 ips) and 17 clamps to row 3 (30
// ips). Air rows 3, 5 and 6 all give 1.0, while rows 2 and 4 share the same value.
TEST (EngineSettingsMapping, RawChoiceValuesAreTruncatedAndClamped)
{
    const std::vector<RawCase> cases {
        { "speed", 2.9f, &EngineSettings::speedIps, 15.0 },
        { "speed", -3.0f, &EngineSettings::speedIps, 3.75 },
        { "speed", 17.0f, &EngineSettings::speedIps, 30.0 },
        { "preamp", 8.0f, &EngineSettings::inputOffsetDb, 12.0 },
        { "preamp", 0.0f, &EngineSettings::drive, -6.0 },
        { "character", 3.0f, &EngineSettings::characterValue, 75.0 },
        { "air", 3.0f, &EngineSettings::air, 1.0 },
        { "air", 5.0f, &EngineSettings::air, 1.0 },
        { "air", 6.0f, &EngineSettings::air, 1.0 },
        { "air", 2.0f, &EngineSettings::air, 70.0 / 100.0 * 6.0 / 9.0 },
        { "air", 4.0f, &EngineSettings::air, 70.0 / 100.0 * 6.0 / 9.0 },
        { "compression", 2.0f, &EngineSettings::compression, 0.25 },
        { "compression", 3.0f, &EngineSettings::compression, 0.25 },
        { "compression", 4.0f, &EngineSettings::compression, 0.45 },
        { "compression", 5.0f, &EngineSettings::compression, 0.45 },
        { "wowflutter", 6.0f, &EngineSettings::wowFlutter, 150.0 },
    };

    for (const auto& c : cases)
    {
        VantorelAudioProcessor processor;
        // Storing into the raw atomic skips the parameter's own range snapping, so
        // readEngineSettings itself must truncate and clamp.
        processor.getParameterTree().getRawParameterValue (c.id)->store (c.raw);
        const auto settings = readEngineSettings (processor.getParameterTree());
        EXPECT_DOUBLE_EQ (settings.*(c.field), c.expected) << c.id << " raw " << c.raw;
    }
}

// Raw values 2.0 and 3.5 lie beyond the two host choices, yet both map to a factor of 16.
TEST (EngineSettingsMapping, OversampleBeyondTheMachinesChoicesSelectsSixteen)
{
    for (const auto& [raw, factor] : { std::pair { 0.0f, 4 }, { 1.0f, 8 }, { 2.0f, 16 }, { 3.5f, 16 } })
    {
        VantorelAudioProcessor processor;
        processor.getParameterTree().getRawParameterValue ("oversample")->store (raw);
        EXPECT_EQ (readEngineSettings (processor.getParameterTree()).oversamplingFactor, factor) << raw;
    }
}

TEST (EngineSettingsMapping, CharacterRowSetsFamilyAndValueButNotSpeed)
{
    VantorelAudioProcessor processor;
    processor.getParameterTree().getRawParameterValue ("character")->store (7.0f); // "Modern Crisp", 30 ips row
    const auto settings = readEngineSettings (processor.getParameterTree());

    EXPECT_EQ (settings.characterMode, characterModes::modern);
    EXPECT_EQ (settings.characterValue, 88.0);
    // The character row sets only the mode and the value. Speed keeps its own default row of 15
    // ips.
    EXPECT_EQ (settings.speedIps, 15.0);
}

} // namespace
} // namespace vantorel::machine
