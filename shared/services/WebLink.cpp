/*
 * Decides whether a text is an http or https link with a host part and no forbidden character
 * anywhere in it, scheme included.
 */
#include "WebLink.h"

namespace vantorel
{
namespace
{
bool isForbiddenCharacter (juce::juce_wchar c) noexcept
{
    // One comparison covers NUL, every C0 control and the space.
    if (c <= 0x20 || c == 0x7f)
        return true;

    // Unicode white space and the C1 controls are as misleading in a link as ASCII ones.
    if ((c >= 0x80 && c <= 0x9f) || juce::CharacterFunctions::isWhitespace (c))
        return true;

    switch (c)
    {
        case '"':
        case '\'':
        case '`':
        case '\\':
        case '$':
            return true;
        default:
            return false;
    }
}

juce::String textAfterScheme (const juce::String& link)
{
    for (auto* scheme : { "https://", "http://" })
        if (link.startsWithIgnoreCase (scheme))
            return link.substring (juce::String (scheme).length());

    return {};
}
} // namespace

bool isSafeWebLink (const juce::String& link)
{
    const auto rest = textAfterScheme (link);

    if (rest.isEmpty() || rest.startsWithChar ('/'))
        return false;

    for (auto p = link.getCharPointer(); ! p.isEmpty(); ++p)
        if (isForbiddenCharacter (*p))
            return false;

    return true;
}

} // namespace vantorel
