/*
 * Validates service answer bodies and reads typed fields from them. parseJsonAnswer rejects empty,
 * oversized, non-UTF-8, too deeply nested or long-digit text before JUCE's JSON parser sees it.
 * The read helpers share findProperty, which gives null for a non-object var or a missing name, so
 * each reader then falls back to its absent-value default.
 */
#include "JsonAnswer.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace vantorel
{
namespace
{
// Real answers nest two levels deep and carry build numbers of a few digits.
constexpr int maxNestingDepth = 32;
constexpr int maxDigitRun = 15;

/** Walks the text once, outside strings, checking nesting depth and digit runs. */
bool isWithinParserLimits (const char* text, size_t size) noexcept
{
    int depth = 0;
    int digitRun = 0;
    bool inString = false;
    bool escaped = false;
    // Remembers which quote opened the string, so the other kind inside it does not close it.
    char quote = 0;

    for (size_t i = 0; i < size; ++i)
    {
        const auto c = text[i];

        if (inString)
        {
            // A backslash marks the next character as escaped, so an escaped quote does not end
            // the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                inString = false;

            continue;
        }

        // Digits inside strings never reach here; a run counts consecutive digits, so 16 digits in
        // a row fail while "1.5" gives two runs of one.
        if (c >= '0' && c <= '9')
        {
            if (++digitRun > maxDigitRun)
                return false;

            continue;
        }

        digitRun = 0;

        switch (c)
        {
            case '"':
            case '\'':
                inString = true;
                quote = c;
                break;
            case '[':
            case '{':
                if (++depth > maxNestingDepth)
                    return false;
                break;
            case ']':
            case '}':
                // Closers only lower the count; whether brackets balance is not checked here.
                --depth;
                break;
            default:
                break;
        }
    }

    return true;
}

int clampToInt (double value) noexcept
{
    constexpr auto lowest = static_cast<double> (std::numeric_limits<int>::min());
    constexpr auto highest = static_cast<double> (std::numeric_limits<int>::max());

    // NaN would pass through jlimit unchanged, so it is mapped to 0 before the cast.
    if (std::isnan (value))
        return 0;

    // Truncation toward zero after clamping: 3.9 gives 3, -3.9 gives -3, 1e12 gives the int
    // maximum.
    return static_cast<int> (std::trunc (juce::jlimit (lowest, highest, value)));
}

int leadingIntegerOf (const juce::String& text) noexcept
{
    // strtoll skips leading whitespace, reads an optional sign and digits, and stops at the first
    // other character; "42abc" gives 42, "v3" gives 0, and out-of-range text saturates before the
    // int clamp.
    const auto value = std::strtoll (text.toRawUTF8(), nullptr, 10);
    return static_cast<int> (juce::jlimit<long long> (std::numeric_limits<int>::min(),
                                                      std::numeric_limits<int>::max(),
                                                      value));
}

const juce::var* findProperty (const juce::var& object, const juce::Identifier& name)
{
    if (auto* dynamicObject = object.getDynamicObject())
        if (dynamicObject->hasProperty (name))
            return dynamicObject->getProperties().getVarPointer (name);

    return nullptr;
}
} // namespace

juce::var parseJsonAnswer (const juce::MemoryBlock& body)
{
    const auto size = body.getSize();

    // Bounding the size also keeps the int casts below from losing part of the length.
    if (size == 0 || size > static_cast<size_t> (maxAnswerBytes))
        return {};

    const auto* text = static_cast<const char*> (body.getData());

    if (! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (size)))
        return {};

    if (! isWithinParserLimits (text, size))
        return {};

    return juce::JSON::parse (juce::String::fromUTF8 (text, static_cast<int> (size)));
}

juce::String readStringField (const juce::var& object, const juce::Identifier& name)
{
    if (auto* value = findProperty (object, name); value != nullptr && value->isString())
        return value->toString();

    return {};
}

bool readFlagField (const juce::var& object, const juce::Identifier& name)
{
    auto* value = findProperty (object, name);

    // An absent flag counts as on.
    if (value == nullptr)
        return true;

    // A JSON null is stored as a void var, so a present null reads as off.
    if (value->isVoid())
        return false;

    // Numbers count as on when non-zero; strings, arrays and objects fall through to on.
    if (value->isBool() || value->isInt() || value->isInt64() || value->isDouble())
        return static_cast<bool> (*value);

    return true;
}

int readIntField (const juce::var& object, const juce::Identifier& name)
{
    auto* value = findProperty (object, name);

    if (value == nullptr)
        return 0;

    if (value->isInt() || value->isInt64() || value->isDouble())
        return clampToInt (static_cast<double> (*value));

    // A numeric prefix of a string is used, so "12 beta" gives 12.
    if (value->isString())
        return leadingIntegerOf (value->toString());

    return 0;
}

} // namespace vantorel
