#include "NetworkText.h"

namespace vantorel
{
namespace
{
constexpr juce::juce_wchar ellipsisCharacter = 0x2026;

/** The first maxChars characters, with the ellipsis as the last of them, trailing spaces before
    the ellipsis dropped. */
juce::String cutWithEllipsis (const juce::String& text, int maxChars)
{
    if (maxChars <= 0)
        return {};

    return text.substring (0, maxChars - 1).trimEnd() + ellipsis();
}
} // namespace

juce::String ellipsis()
{
    return juce::String::charToString (ellipsisCharacter);
}

juce::String boundText (const juce::String& text, int maxChars, int maxLines)
{
    auto kept = text;
    bool cut = false;

    // Find the end of the last line allowed without splitting the whole text into lines.
    int lines = 1;
    for (int i = text.indexOfChar ('\n'); i >= 0; i = text.indexOfChar (i + 1, '\n'))
    {
        if (lines == maxLines)
        {
            kept = text.substring (0, i);
            cut = true;
            break;
        }
        ++lines;
    }

    if (cut || kept.length() > maxChars)
        return cutWithEllipsis (kept, std::min (maxChars, kept.length() + 1));

    return kept;
}

juce::String boundLine (const juce::String& text, int maxChars)
{
    juce::String line;
    line.preallocateBytes (static_cast<size_t> (std::min (text.getNumBytesAsUTF8(), static_cast<size_t> (maxChars) * 4 + 8)));

    int count = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty() && count <= maxChars; ++p, ++count)
    {
        const auto c = *p;
        line += (c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f)) ? juce::juce_wchar (' ') : c;
    }

    return line.length() > maxChars ? cutWithEllipsis (line, maxChars) : line;
}

} // namespace vantorel
