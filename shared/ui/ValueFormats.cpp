/*
 * Turns knob values into display text for each ValueFmt and maps values or texts to choice
 * indices. Each index helper clamps in floating point before converting to int, and treats NaN as
 * 0.
 */
#include "ValueFormats.h"

#include <cmath>

namespace vantorel
{
namespace
{
using tape::ui::ValueFmt;

// At or below 0.01 Hz a rate shows as the fixed 100000 ms, which equals 1000 / 0.01. This keeps
// zero and negative rates away from the division; 2 Hz shows as 500 ms.
constexpr double slowestRateHz = 0.01;
constexpr int periodAtSlowestRateMs = 100000;
constexpr double fineMsLimit = 10.0;

juce::String integer (int n)
{
    return juce::String (n);
}
} // namespace

juce::String oneDecimalText (double x)
{
    const juce::String text (x, 1);
    // JUCE writes values in (-0.05, 0), such as -0.04, as "-0.0".
    return text == "-0.0" ? juce::String ("0.0") : text;
}

bool hasValueText (ValueFmt fmt) noexcept
{
    const auto index = static_cast<int> (fmt);
    // Relies on the enumerators from signedDb to rateAsPeriod being contiguous and following none.
    // Any cast value outside that range counts as having no text.
    return index >= static_cast<int> (ValueFmt::signedDb) && index <= static_cast<int> (ValueFmt::rateAsPeriod);
}

juce::String formatValue (ValueFmt fmt, double x)
{
    if (! hasValueText (fmt))
        return {};

    switch (fmt)
    {
        case ValueFmt::signedDb:
            return (x > 0.0 ? "+" : "") + oneDecimalText (x) + " dB";
        case ValueFmt::percent:
            return integer (juce::roundToInt (x)) + " %";
        case ValueFmt::fractionPercent:
            return integer (juce::roundToInt (100.0 * x)) + " %";
        case ValueFmt::signedPercent:
        {
            const auto m = juce::roundToInt (100.0 * x);
            // The sign is chosen after rounding, so 0.004 gives "0 %" rather than "+0 %". Negative
            // values carry their own minus from the integer text.
            return (m >= 1 ? "+" : "") + integer (m) + " %";
        }
        case ValueFmt::ms:
            return integer (juce::roundToInt (x)) + " ms";
        case ValueFmt::fineMs:
            return (x < fineMsLimit ? oneDecimalText (x) : integer (juce::roundToInt (x))) + " ms";
        case ValueFmt::ratio:
            return oneDecimalText (x) + ":1";
        case ValueFmt::rateAsPeriod:
            return integer (x > slowestRateHz ? juce::roundToInt (1000.0 / x) : periodAtSlowestRateMs) + " ms";
        case ValueFmt::none:
            break;
    }

    return {};
}

int nearestStepIndex (double x, int count) noexcept
{
    // A count of zero or below is treated as 1, so the index is always 0.
    const auto last = static_cast<double> (juce::jmax (count, 1) - 1);
    const auto clamped = std::isnan (x) ? 0.0 : juce::jlimit (0.0, last, x);
    // std::round rounds halves away from zero, so 1.5 gives 2; the clamp has already made the
    // value non-negative.
    return static_cast<int> (std::round (clamped));
}

int truncatedIndex (float raw, int count) noexcept
{
    const auto last = static_cast<float> (juce::jmax (count, 1) - 1);
    const auto clamped = std::isnan (raw) ? 0.0f : juce::jlimit (0.0f, last, raw);
    // The cast truncates, so 2.9 gives 2.
    return static_cast<int> (clamped);
}

juce::String steppedText (const juce::StringArray& choices, double x)
{
    if (choices.isEmpty())
        return {};

    return choices[nearestStepIndex (x, choices.size())];
}

int steppedValue (const juce::StringArray& choices, const juce::String& text)
{
    for (int i = 0; i < choices.size(); ++i)
        if (choices[i] == text)
            return i;

    // An unmatched text gives 0, the same as the first choice.
    return 0;
}

} // namespace vantorel
