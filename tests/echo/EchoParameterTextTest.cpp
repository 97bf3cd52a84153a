/*
 * Checks how echo parameter values turn into display text and back. Each formatter is given a
 * value and must produce its exact string, and each parser is given typed text and must return the
 * expected value. The last checks run the wow speed through its shown period and back.
 */
#include "echo/EchoParameters.h"

#include <gtest/gtest.h>

namespace vantorel::echo
{
namespace
{
TEST (EchoParameterText, ValuesShowInTheirForms)
{
    struct Case
    {
        juce::String (*format) (float);
        float value;
        const char* text;
    };
    // A period is 1000 / hertz, rounded: 0.15 Hz is 6666.7 ms, shown as 6667 ms. A signed percent
    // below one shows no sign once it rounds to zero: 0.005 is 0.5 %, which rounds to 0, but 0.006
    // rounds to +1 %.
    const Case cases[] = {
        { valueText::percent, 0.35f, "35 %" },
        { valueText::percent, 0.0f, "0 %" },
        { valueText::percent, 1.0f, "100 %" },
        { valueText::period, 0.15f, "6667 ms" },
        { valueText::period, 0.7f, "1429 ms" },
        { valueText::period, 10.0f, "100 ms" },
        { valueText::period, 0.01f, "100000 ms" },
        { valueText::signedPercent, 0.35f, "+35 %" },
        { valueText::signedPercent, -0.35f, "-35 %" },
        { valueText::signedPercent, 0.004f, "0 %" },
        { valueText::signedPercent, 0.005f, "0 %" }, // halves round to even
        { valueText::signedPercent, 0.006f, "+1 %" },
        { valueText::signedPercent, 0.0f, "0 %" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.format (c.value), c.text) << c.value;
}

TEST (EchoParameterText, TypedTextReadsAsTheFormTheFieldShows)
{
    EXPECT_FLOAT_EQ (valueText::fromPercent ("35 %"), 0.35f);
    EXPECT_FLOAT_EQ (valueText::fromPercent ("-35 %"), -0.35f);
    EXPECT_FLOAT_EQ (valueText::fromPercent ("+12"), 0.12f);

    // The wow speed shows a period: typing what it shows gives back the same speed.
    for (float hertz : { 0.15f, 0.7f, 2.0f, 10.0f })
        EXPECT_NEAR (valueText::fromPeriod (valueText::period (hertz)), hertz, hertz * 1e-3f) << hertz;
    // 1000 / 1429 is about 0.6998 Hz. A bare number is read as milliseconds, so "500" gives 2 Hz,
    // while zero or unreadable text gives 10 Hz.
    EXPECT_FLOAT_EQ (valueText::fromPeriod ("1429 ms"), 1000.0f / 1429.0f);
    EXPECT_FLOAT_EQ (valueText::fromPeriod ("500"), 2.0f);
    EXPECT_FLOAT_EQ (valueText::fromPeriod ("0 ms"), 10.0f);
    EXPECT_FLOAT_EQ (valueText::fromPeriod ("rubbish"), 10.0f);
}

} // namespace
} // namespace vantorel::echo
