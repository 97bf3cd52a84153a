#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{
namespace tape::ui
{
/** How a knob's text box shows its value. */
enum class ValueFmt
{
    none,            ///< the parameter's own text
    signedDb,        ///< "+1.5 dB"
    percent,         ///< value already in percent: "42 %"
    fractionPercent, ///< 0..1 shown as percent: "25 %"
    signedPercent,   ///< -1..1 shown as signed percent: "+10 %"
    ms,              ///< "120 ms"
    fineMs,          ///< one decimal below 10 ms: "9.5 ms", "12 ms"
    ratio,           ///< "4.0:1"
    rateAsPeriod     ///< a rate in Hz shown as its period: "500 ms"
};
} // namespace tape::ui

/** True when the format has a text of its own (every format but none, and no value outside
    the enumeration). */
bool hasValueText (tape::ui::ValueFmt fmt) noexcept;

/** x with exactly one decimal, as JUCE writes it, except that a value that rounds to zero
    never shows as "-0.0". */
juce::String oneDecimalText (double x);

/** The text of x in the format; empty for a format without text of its own. */
juce::String formatValue (tape::ui::ValueFmt fmt, double x);

/** The choice a knob's value stands for: rounded half away from zero and clamped to the
    choices (clamped first, so NaN or huge values are safe); empty without choices. */
juce::String steppedText (const juce::StringArray& choices, double x);

/** The index of the first choice equal to the text (case-sensitive), else 0. */
int steppedValue (const juce::StringArray& choices, const juce::String& text);

/** The choice index of a value: x clamped to 0 .. count - 1 in floating point (NaN gives 0),
    then rounded half away from zero. count must be at least 1. */
int nearestStepIndex (double x, int count) noexcept;

/** A parameter's raw value truncated toward zero and clamped to 0 .. count - 1, clamped in
    floating point first so NaN or huge values are safe. */
int truncatedIndex (float raw, int count) noexcept;

} // namespace vantorel
