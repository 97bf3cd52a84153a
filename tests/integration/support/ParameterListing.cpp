/*
 * Checks one parameter of a test host listing against its expected name, kind, range and default,
 * and reads a listed parameter's choice texts.
 */
#include "ParameterListing.h"

#include "TestHost.h"

#include <gtest/gtest.h>

namespace vantorel::integration
{

std::vector<std::string> choicesOf (const juce::var& parameter)
{
    std::vector<std::string> texts;

    // A parameter without a "choices" array, or with one that is not an array, gives an empty
    // vector.
    if (const auto* choices = parameter["choices"].getArray())
        for (const auto& text : *choices)
            texts.push_back (text.toString().toStdString());

    return texts;
}

void expectListed (const juce::var& listing, const ExpectedParameter& expected)
{
    // Every failure below is tagged with the parameter's id, so one call per parameter reads apart
    // in the test log.
    SCOPED_TRACE (expected.id);
    const auto parameter = parameterById (listing, expected.id);
    // ASSERT_TRUE returns from this function only, so the field checks are skipped for a missing
    // parameter while the calling test goes on.
    ASSERT_TRUE (parameter.isObject()) << "missing";
    EXPECT_EQ (parameter["name"].toString(), expected.name);
    EXPECT_EQ (parameter["kind"].toString(), expected.kind);
    EXPECT_DOUBLE_EQ ((double) parameter["min"], expected.minimum);
    EXPECT_DOUBLE_EQ ((double) parameter["max"], expected.maximum);
    EXPECT_DOUBLE_EQ ((double) parameter["default"], expected.defaultValue);
    // The current value is checked against the default too, so the listing has to come from an
    // instance nothing has changed yet.
    EXPECT_DOUBLE_EQ ((double) parameter["value"], expected.defaultValue) << "a fresh instance is at its default";
}

} // namespace vantorel::integration
