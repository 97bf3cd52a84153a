/*
 * Tests parseNewsMarkup, which turns a small markup set (**bold**, *italic*, [text](url) and line
 * feeds) into a flat list of pieces. Each word becomes its own piece ending in a space and carries
 * its span's style. Link text stays whole, and a line feed outside a span or link becomes a break
 * piece. Cases cover good markup, malformed markup falling back to text, links whose address fails
 * the check, and the character and piece bounds that end the output with an ellipsis. PrintTo lets
 * GoogleTest show differing pieces readably.
 */
#include "shared/ui/NetworkText.h"
#include "shared/ui/NewsMarkup.h"

#include <gtest/gtest.h>

namespace vantorel
{

// Printed by GoogleTest when a piece list differs.
void PrintTo (const NewsPiece& piece, std::ostream* os)
{
    // Names are looked up by the kind's integer value, so the entries must follow the enum's
    // order.
    static const char* const kinds[] = { "text", "link", "break" };
    *os << kinds[static_cast<int> (piece.kind)] << " \"" << piece.text.toStdString() << "\"";
    if (piece.url.isNotEmpty())
        *os << " -> " << piece.url.toStdString();
    if (piece.bold)
        *os << " bold";
    if (piece.italic)
        *os << " italic";
}

namespace
{
// Large enough that no case in the first three tests hits either bound.
constexpr int roomyChars = 10000, roomyPieces = 10000;

// The fields go in the order kind, text, url, bold, italic. fromUTF8 makes non-ASCII literals
// decode as UTF-8.
NewsPiece plain (const char* word) { return { NewsPieceKind::text, juce::String::fromUTF8 (word), {}, false, false }; }
NewsPiece bold (const char* word) { return { NewsPieceKind::text, juce::String::fromUTF8 (word), {}, true, false }; }
NewsPiece italic (const char* word) { return { NewsPieceKind::text, juce::String::fromUTF8 (word), {}, false, true }; }
// Link text is one piece with no trailing space added.
NewsPiece link (const char* text, const char* url) { return { NewsPieceKind::link, text, url, false, false }; }
NewsPiece lineBreak() { return { NewsPieceKind::lineBreak, {}, {}, false, false }; }

NewsPieces parseRoomy (const juce::String& markup) { return parseNewsMarkup (markup, roomyChars, roomyPieces); }

struct MarkupCase
{
    const char* name;
    const char* markup;
    NewsPieces expected;
};

TEST (NewsMarkup, WordsSpansLinksAndBreaks)
{
    // Words split only at spaces: tabs, carriage returns and line feeds inside a span or link stay
    // inside the word. Markup inside a span or link is kept as literal text.
    const MarkupCase cases[] = {
        { "bold word", "Hello **big** world", { plain ("Hello "), bold ("big "), plain ("world ") } },
        { "link between words",
          "See [our page](https://127.0.0.1/news?id=4&x=y) now",
          { plain ("See "), link ("our page", "https://127.0.0.1/news?id=4&x=y"), plain ("now ") } },
        { "italic word", "an *odd* word", { plain ("an "), italic ("odd "), plain ("word ") } },
        { "bold run of words", "**one  two**", { bold ("one "), bold ("two ") } },
        { "two breaks in a row", "a\n\nb", { plain ("a "), lineBreak(), lineBreak(), plain ("b ") } },
        { "break at both ends", "\nx\n", { lineBreak(), plain ("x "), lineBreak() } },
        { "runs of spaces collapse, tabs stay", "a\tb   c ", { plain ("a\tb "), plain ("c ") } },
        { "carriage return stays in the word", "a\r\nb", { plain ("a\r "), lineBreak(), plain ("b ") } },
        { "line feed inside a span stays in it", "*a\nb*", { italic ("a\nb ") } },
        { "line feed inside link text stays in it",
          "[a\nb](https://127.0.0.1/)",
          { link ("a\nb", "https://127.0.0.1/") } },
        { "markup inside a span is not parsed again",
          "**x *y* [z](https://127.0.0.1/)**",
          { bold ("x "), bold ("*y* "), bold ("[z](https://127.0.0.1/) ") } },
        { "markup inside link text is not parsed again",
          "[**x**](https://127.0.0.1/)",
          { link ("**x**", "https://127.0.0.1/") } },
        { "non-ASCII text", "caf\xc3\xa9 *\xe2\x86\x92*", { plain ("caf\xc3\xa9 "), italic ("\xe2\x86\x92 ") } },
        { "empty text", "", {} },
    };

    // Each markup is read through fromUTF8 so the non-ASCII case compares correctly.
    for (const auto& c : cases)
        EXPECT_EQ (parseRoomy (juce::String::fromUTF8 (c.markup)), c.expected) << c.name;
}

// Malformed markup never fails: what cannot be read as markup shows as text.
TEST (NewsMarkup, MalformedMarkupShowsAsText)
{
    // None of these fail. Unmatched or misplaced markup characters come out as plain words.
    const MarkupCase cases[] = {
        { "single asterisk stays", "a*b", { plain ("a*b ") } },
        { "unclosed bold becomes an empty italic span", "before ** after", { plain ("before "), plain ("after ") } },
        { "unclosed bold, then a lone star", "**a*", { plain ("a* ") } },
        { "unmatched opening bracket", "[oops", { plain ("[oops ") } },
        { "bracket closed at the very end", "x [a]", { plain ("x "), plain ("[a] ") } },
        { "space between ] and (", "[text] (https://127.0.0.1/)", { plain ("[text] "), plain ("(https://127.0.0.1/) ") } },
        { "unclosed parenthesis", "[a](https://127.0.0.1/", { plain ("[a](https://127.0.0.1/ ") } },
        { "lone parentheses", "(a) b)", { plain ("(a) "), plain ("b) ") } },
        { "lone closing bracket", "a] b", { plain ("a] "), plain ("b ") } },
        { "bracket inside a longer text",
          "[x [y](https://127.0.0.1/)",
          { link ("x [y", "https://127.0.0.1/") } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseRoomy (c.markup), c.expected) << c.name;
}

// The service is outside our control: a link must be a plain web address or it is shown as
// its text only, never as something to click.
TEST (NewsMarkup, LinksFailingTheCheckAreShownAsPlainText)
{
    // These addresses contain shell or quoting characters, a backslash or a space, use a scheme
    // other than https, lack a host, or are empty.
    const char* const refused[] = {
        "https://127.0.0.1/$(touch marker",
        "https://127.0.0.1/`touch marker`",
        "https://127.0.0.1/\"quoted\"",
        "https://127.0.0.1/'quoted'",
        "https://127.0.0.1/a\\b",
        "https://127.0.0.1/a b",
        "file:///etc/passwd",
        "/etc/passwd",
        "javascript:alert(1",
        "ftp://127.0.0.1/file",
        "https:///no-host",
        "https://",
        "",
    };

    for (const auto* address : refused)
    {
        // A refused link keeps its text but loses its address, and that text is then split into
        // plain words.
        const auto pieces = parseRoomy (juce::String ("read [the news](") + address + ") today");
        EXPECT_EQ (pieces, (NewsPieces { plain ("read "), plain ("the "), plain ("news "), plain ("today ") })) << address;
    }
}

TEST (NewsMarkup, NetworkTextIsBoundedWithAnEllipsis)
{
    // The ellipsis as a std::string, used to build the expected final piece.
    const auto mark = juce::String (ellipsis()).toStdString();

    // 256 KiB of words: at most the piece limit, the last one the ellipsis.
    const auto huge = juce::String::repeatedString ("ab *", 256 * 1024 / 4);
    const auto pieces = parseNewsMarkup (huge, networkTextLimits::newsBodyChars, networkTextLimits::newsPieces);
    ASSERT_LE (pieces.size(), static_cast<size_t> (networkTextLimits::newsPieces));
    EXPECT_EQ (pieces.back(), plain (mark.c_str()));

    // A text cut by the character bound ends with the ellipsis; one within it does not.
    EXPECT_EQ (parseNewsMarkup ("one two three", 7, roomyPieces), (NewsPieces { plain ("one "), plain ("two "), plain (mark.c_str()) }));
    EXPECT_EQ (parseNewsMarkup ("one two", 7, roomyPieces), (NewsPieces { plain ("one "), plain ("two ") }));

    // Exactly at the piece bound nothing is cut; one more and the last place holds the ellipsis.
    EXPECT_EQ (parseNewsMarkup ("a b c", roomyChars, 3), (NewsPieces { plain ("a "), plain ("b "), plain ("c ") }));
    // With 4 words and 3 places, the third place holds the ellipsis instead of "c".
    EXPECT_EQ (parseNewsMarkup ("a b c d", roomyChars, 3), (NewsPieces { plain ("a "), plain ("b "), plain (mark.c_str()) }));

    // Markup that makes the parser search far ahead (brackets never closed) is bounded too.
    const auto brackets = juce::String::repeatedString ("[", 256 * 1024);
    const auto bracketPieces = parseNewsMarkup (brackets, networkTextLimits::newsBodyChars, networkTextLimits::newsPieces);
    // The unclosed brackets end up as a single word, followed by one more piece.
    ASSERT_EQ (bracketPieces.size(), 2u);
    // Its length is one over the character bound, as word pieces end in a space.
    EXPECT_EQ (bracketPieces[0].text.length(), networkTextLimits::newsBodyChars + 1);
}

} // namespace
} // namespace vantorel
