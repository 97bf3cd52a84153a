/*
 * Turns a markup string from the network into a flat list of pieces (words, links and line
 * breaks), with bold and italic flags on each word. MarkupParser copies at most maxChars code
 * points into an array and notes whether it stopped early. Its parse method then walks that array
 * once. Plain characters gather in pending and are flushed as words before each break, link or
 * span, so pieces keep the text's order. parseNewsMarkup then caps the piece count and appends an
 * ellipsis piece when either cap cut the text.
 */
#include "NewsMarkup.h"

#include "NetworkText.h"
#include "shared/services/WebLink.h"

namespace vantorel
{
namespace
{
/** Walks the markup's code points (held in an array: juce::String indexes UTF-8 in linear time). */
class MarkupParser
{
public:
    MarkupParser (const juce::String& markup, int maxChars)
    {
        // The loop stops at maxChars code points: a 10-character markup with maxChars 4 keeps its
        // first 4.
        for (auto p = markup.getCharPointer(); ! p.isEmpty() && chars.size() < maxChars; ++p)
            chars.add (*p);

        // length() walks the whole string again, so truncated is true only when code points remain
        // past the copied ones; with maxChars 0, any non-empty markup counts as truncated.
        truncated = markup.getCharPointer().length() > static_cast<size_t> (chars.size());
    }

    NewsPieces parse()
    {
        const int n = chars.size();
        int i = 0;

        while (i < n)
        {
            const auto c = chars[i];

            // The pending word is flushed before the break is pushed, so the words before a
            // newline stay on the earlier row.
            if (c == '\n')
            {
                flushPending();
                pieces.push_back ({ NewsPieceKind::lineBreak, {}, {}, false, false });
                i += 1;
            }
            else if (c == '[' && parseLink (i))
            {
            }
            else if (c == '*' && i + 1 < n && chars[i + 1] == '*' && parseSpan (i, 2, true, false))
            {
            }
            else if (c == '*' && parseSpan (i, 1, false, true))
            {
            }
            else
            {
                // Spaces are gathered too; addText splits the pending run at spaces when it is
                // flushed.
                pending += c;
                i += 1;
            }
        }

        flushPending();
        return std::move (pieces);
    }

    bool wasTruncated() const noexcept { return truncated; }

private:
    /** Index of the first match of the marker at or after from, or -1. */
    int find (int from, juce::juce_wchar marker, int length = 1) const
    {
        // With length 2, the loop bound keeps chars[j + 1] inside the array; the first pair of
        // adjacent markers wins.
        for (int j = from; j + length <= chars.size(); ++j)
            if (chars[j] == marker && (length == 1 || chars[j + 1] == marker))
                return j;

        return -1;
    }

    juce::String textBetween (int start, int end) const
    {
        juce::String s;
        for (int j = start; j < end; ++j)
            s += chars[j];
        return s;
    }

    void flushPending()
    {
        if (pending.isNotEmpty())
            addText (pieces, pending, false, false);

        pending.clear();
    }

    /** [text](address) at i; false (nothing consumed) when it is not a complete link. */
    bool parseLink (int& i)
    {
        // The link text ends at the first ']' after the '[', so it cannot itself hold a ']'. For
        // "[a](b)" at i = 0: close = 2, chars[3] is '(', end = 5, text "a", address "b", and i
        // becomes 6.
        const int close = find (i + 1, ']');

        // The bound check comes before chars[close + 1] is read, so a ']' at the very end fails
        // here.
        if (close < 0 || close + 1 >= chars.size() || chars[close + 1] != '(')
            return false;

        const int end = find (close + 2, ')');

        if (end < 0)
            return false;

        flushPending();
        const auto linkText = textBetween (i + 1, close);
        const auto address = textBetween (close + 2, end);

        // An address that isSafeWebLink rejects still consumes the whole link, but only its text
        // remains, as plain words.
        if (isSafeWebLink (address))
            pieces.push_back ({ NewsPieceKind::link, linkText, address, false, false });
        else
            addText (pieces, linkText, false, false);

        i = end + 1;
        return true;
    }

    /** A span opened by markerLength asterisks at i and closed by as many; an unclosed span
        consumes nothing. */
    bool parseSpan (int& i, int markerLength, bool bold, bool italic)
    {
        // The search starts after the opener. "**hi**" at i = 0 finds end = 4, emits "hi" as bold
        // and sets i to 6; "*a*" finds end = 2 and sets i to 3.
        const int end = find (i + markerLength, '*', markerLength);

        if (end < 0)
            return false;

        flushPending();
        addText (pieces, textBetween (i + markerLength, end), bold, italic);
        i = end + markerLength;
        return true;
    }

    juce::Array<juce::juce_wchar> chars;
    bool truncated = false;
    juce::String pending;
    NewsPieces pieces;
};
} // namespace

void addText (NewsPieces& pieces, const juce::String& text, bool bold, bool italic)
{
    // Runs of spaces yield empty tokens, which are skipped; each kept word gets one trailing
    // space.
    for (const auto& word : juce::StringArray::fromTokens (text, " ", ""))
        if (word.isNotEmpty())
            pieces.push_back ({ NewsPieceKind::text, word + " ", {}, bold, italic });
}

NewsPieces parseNewsMarkup (const juce::String& markup, int maxChars, int maxPieces)
{
    MarkupParser parser (markup, maxChars);
    auto pieces = parser.parse();

    // With maxPieces 5 and 8 pieces, the list is cut to 4 and the ellipsis makes 5. With maxPieces
    // 0 it is cut to none and only the ellipsis remains.
    const bool tooMany = static_cast<int> (pieces.size()) > maxPieces;

    if (tooMany)
        pieces.resize (static_cast<size_t> (std::max (0, maxPieces - 1)));

    if (tooMany || parser.wasTruncated())
        pieces.push_back ({ NewsPieceKind::text, ellipsis(), {}, false, false });

    return pieces;
}

} // namespace vantorel
