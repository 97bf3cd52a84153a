#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** Largest answer body the client accepts; a longer one is dropped. */
constexpr int maxAnswerBytes = 256 * 1024;

/** Parses a service answer body. Anything that is not valid UTF-8 JSON within the size cap, or
    that nests deeper or carries longer digit runs than any real answer would, gives a void var.
    The last two limits keep JUCE's recursive parser off the end of the stack and its integer
    reader from overflowing. */
juce::var parseJsonAnswer (const juce::MemoryBlock& body);

/** The property as text when it is a JSON string; anything else gives the empty string. */
juce::String readStringField (const juce::var& object, const juce::Identifier& name);

/** The property's truth when it is a boolean, a number or null (null is false); absent or of
    another type gives true. */
bool readFlagField (const juce::var& object, const juce::Identifier& name);

/** The property as an int when it is a number (truncated toward zero) or a string that starts
    with an integer; clamped to the int range. Absent or of another type gives 0. */
int readIntField (const juce::var& object, const juce::Identifier& name);

} // namespace vantorel
