/*
 * Table-driven tests for the value text helpers: formatValue and hasValueText for each ValueFmt,
 * steppedText and steppedValue for choice lists, and truncatedIndex for parameter indices. Each
 * case pairs an input with its exact expected text or index, and the failure message carries the
 * input so a broken case can be found in the table. The cases cover rounding of halves, signs
 * around zero, switches in decimal places, and out-of-range, NaN and infinite inputs.
 */
#include "shared/ui/ValueFormats.h"

#include <gtest/gtest.h>

#include <limits>

namespace vantorel
{
namespace
{
using tape::ui::ValueFmt;

// Checks each row's format and value against its exact expected text, spaces and units included.
TEST (ValueFormats, EachFormatWritesItsText)
{
    struct Case
    {
        ValueFmt fmt;
        double x;
        const char* text;
    };

    // Worked rows: fractionPercent 0.25 gives 25 %. signedPercent 0.004 is 0.4 %, which rounds to
    // 0 and gets no sign. rateAsPeriod 2.0 gives 1000 / 2 = 500 ms, and 0.01 gives 100000 ms; 0.0
    // and -3.0 must give that same text instead of dividing by zero or going negative. fineMs
    // picks its decimals from the rounded value: 9.96 shows as "10.0 ms", and 10.0 shows with
    // none.
    const Case cases[] = {
        { ValueFmt::signedDb, 0.0, "0.0 dB" },
        { ValueFmt::signedDb, 0.04, "+0.0 dB" }, // the sign follows the value, not its text
        { ValueFmt::signedDb, -6.5, "-6.5 dB" },
        { ValueFmt::signedDb, -0.04, "0.0 dB" }, // never "-0.0"
        { ValueFmt::signedDb, 12.0, "+12.0 dB" },
        { ValueFmt::percent, 2.5, "2 %" }, // halves go to the even neighbour
        { ValueFmt::percent, 3.5, "4 %" },
        { ValueFmt::percent, 100.0, "100 %" },
        { ValueFmt::fractionPercent, 0.25, "25 %" },
        { ValueFmt::fractionPercent, 1.0, "100 %" },
        { ValueFmt::signedPercent, 0.1, "+10 %" },
        { ValueFmt::signedPercent, 0.004, "0 %" },
        { ValueFmt::signedPercent, -0.2, "-20 %" },
        { ValueFmt::ms, 120.4, "120 ms" },
        { ValueFmt::fineMs, 9.96, "10.0 ms" }, // still one decimal below 10
        { ValueFmt::fineMs, 9.5, "9.5 ms" },
        { ValueFmt::fineMs, 10.0, "10 ms" },
        { ValueFmt::fineMs, 12.6, "13 ms" },
        { ValueFmt::ratio, 4.0, "4.0:1" },
        { ValueFmt::ratio, 1.5, "1.5:1" },
        { ValueFmt::ratio, 2.25, "2.2:1" }, // JUCE's one-decimal text of the binary value
        { ValueFmt::rateAsPeriod, 2.0, "500 ms" },
        { ValueFmt::rateAsPeriod, 0.01, "100000 ms" },
        { ValueFmt::rateAsPeriod, 0.0, "100000 ms" },
        { ValueFmt::rateAsPeriod, -3.0, "100000 ms" },
    };

    // Prints the format as its integer value, so a failing row can be found in the table.
    for (const auto& c : cases)
        EXPECT_EQ (formatValue (c.fmt, c.x), c.text) << "format " << (int) c.fmt << ", value " << c.x;
}

// Casts to 9 and to -1 produce values just outside the formats with text, one on each side, and
// must behave like none: no text, empty output.
TEST (ValueFormats, NoneAndUnknownFormatsHaveNoText)
{
    for (const auto fmt : { ValueFmt::none, static_cast<ValueFmt> (9), static_cast<ValueFmt> (-1) })
    {
        EXPECT_FALSE (hasValueText (fmt)) << (int) fmt;
        EXPECT_TRUE (formatValue (fmt, 1.0).isEmpty()) << (int) fmt;
    }

    // Values 1 through 8 must all report text, so adding or removing a format changes this range.
    for (int i = 1; i <= 8; ++i)
        EXPECT_TRUE (hasValueText (static_cast<ValueFmt> (i))) << i;
}

// Rounding works on the index: 1.5 rounds to 2 ("C"), 0.49 rounds to 0 ("A"), and 0.5 rounds to 1
// ("B"). 7.0 is past the last index and clamps to "C".
TEST (ValueFormats, SteppedTextsAndValuesFollowTheChoices)
{
    const juce::StringArray choices { "A", "B", "C" };
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto huge = 1.0e300;

    struct TextCase
    {
        double x;
        const char* text;
    };

    // Halves go away from zero, negatives to the first choice, anything beyond to the last;
    // NaN and huge values are clamped before any conversion to an integer.
    for (const auto& c : { TextCase { 1.5, "C" }, TextCase { -0.6, "A" }, TextCase { 7.0, "C" },
                           TextCase { 0.49, "A" }, TextCase { 0.5, "B" }, TextCase { nan, "A" },
                           TextCase { huge, "C" }, TextCase { -huge, "A" } })
        EXPECT_EQ (steppedText (choices, c.x), c.text) << c.x;

    // An empty choice list gives empty text for any value instead of an index into nothing.
    EXPECT_EQ (steppedText ({}, 1.0), "");

    struct ValueCase
    {
        const char* text;
        int index;
    };

    // Typing selects the exact, case-sensitive match, else the first choice.
    for (const auto& c : { ValueCase { "B", 1 }, ValueCase { "C", 2 }, ValueCase { "b", 0 }, ValueCase { "X", 0 },
                           ValueCase { "", 0 } })
        EXPECT_EQ (steppedValue (choices, c.text), c.index) << c.text;
}

// Truncation, not rounding: 0.99 of 2 gives 0 and 1.7 of 3 gives 1. Values past the end (5.0,
// infinity, 3.0e38, which is beyond int range) give count - 1, and NaN, negative and -infinity
// give 0.
TEST (ValueFormats, ParameterIndicesAreClampedBeforeTruncation)
{
    struct Case
    {
        float raw;
        int count;
        int index;
    };

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    for (const auto& c : { Case { 0.0f, 2, 0 }, Case { 0.99f, 2, 0 }, Case { 1.0f, 2, 1 }, Case { 1.7f, 3, 1 },
                           Case { 5.0f, 2, 1 }, Case { -0.5f, 2, 0 }, Case { nan, 2, 0 }, Case { inf, 2, 1 },
                           Case { -inf, 2, 0 }, Case { 3.0e38f, 3, 2 } })
        EXPECT_EQ (truncatedIndex (c.raw, c.count), c.index) << c.raw << " of " << c.count;
}

} // namespace
} // namespace vantorel
