/*
 * Tests how parsed news text is measured and laid out. parseNewsMarkup turns markup into pieces,
 * newsPieceWidth measures each piece with its font, layoutNewsRows flows those widths into
 * fixed-height rows within a width, and limitNewsRows trims pieces to a row count ending in the
 * ellipsis. The widths vector must stay index-aligned with the pieces throughout, which the
 * helpers below keep by always deriving one from the other.
 */
#include "shared/ui/NetworkText.h"
#include "shared/ui/NewsLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantorel
{
namespace
{
using namespace newsLayout;

// The bounds are far larger than any markup here, so parsing never cuts or adds the ellipsis.
NewsPieces parse (const juce::String& markup) { return parseNewsMarkup (markup, 100000, 100000); }

std::vector<int> widthsOf (const NewsPieces& pieces)
{
    std::vector<int> widths;
    for (const auto& p : pieces)
        widths.push_back (newsPieceWidth (p));
    return widths;
}

// Lays out at the dialog's width unless a test asks for another.
NewsRows layout (const NewsPieces& pieces, int width = dialogWidthPx)
{
    return layoutNewsRows (pieces, widthsOf (pieces), width);
}

TEST (NewsLayout, PieceWidthsFollowTheirFonts)
{
    // Widths are rounded up to whole pixels, so a piece never gets less room than its text needs.
    const auto ceilWidth = [] (const juce::Font& f, const char* s)
    { return static_cast<int> (std::ceil (f.getStringWidthFloat (s))); };

    const auto pieces = parse ("See [our page](https://127.0.0.1/) **now** *then*\n");
    ASSERT_EQ (pieces.size(), 5u);
    EXPECT_EQ (newsPieceWidth (pieces[0]), ceilWidth (newsFont (false, false), "See "));
    // A link is 2 pixels wider than its text alone.
    EXPECT_EQ (newsPieceWidth (pieces[1]), ceilWidth (newsFont (false, false), "our page") + 2);
    EXPECT_EQ (newsPieceWidth (pieces[2]), ceilWidth (newsFont (true, false), "now "));
    EXPECT_EQ (newsPieceWidth (pieces[3]), ceilWidth (newsFont (false, true), "then "));
    // The trailing line feed becomes a break piece, which takes no width.
    EXPECT_EQ (newsPieceWidth (pieces[4]), 0);
}

// The default typeface names its slanted faces "Oblique": asking for "Italic" by name would
// silently draw upright text.
TEST (NewsLayout, ItalicFontsAreReallySlanted)
{
    // Both weights are checked, since a bold face could resolve to a different typeface than the
    // regular one.
    for (const bool isBold : { false, true })
    {
        const auto font = newsFont (isBold, true);
        const auto style = font.getTypefaceStyle();
        EXPECT_TRUE (style.containsIgnoreCase ("Italic") || style.containsIgnoreCase ("Oblique")) << style;
        EXPECT_EQ (style.containsIgnoreCase ("Bold"), isBold) << style;
        EXPECT_EQ (font.getHeight(), fontHeight);
        ASSERT_NE (font.getTypefacePtr(), nullptr);
        // The resolved typeface must report the same style as the font, which shows a slanted face
        // was really found.
        EXPECT_EQ (font.getTypefacePtr()->getStyle(), style);
    }
}

TEST (NewsLayout, WordsFlowIntoRowsAndBreaksStartNewOnes)
{
    // Two breaks in a row: the next line starts 40 pixels below the previous one.
    const auto breaks = layout (parse ("a\n\nb"));
    EXPECT_EQ (breaks.bounds[0].getY(), 0);
    EXPECT_EQ (breaks.bounds[3].getPosition(), juce::Point<int> (0, 40));
    EXPECT_EQ (breaks.height, 60);

    // Even an empty list takes one row.
    EXPECT_EQ (layout ({}).height, rowHeightPx);

    // Words that together exceed the width wrap onto new 20-pixel rows, each starting at x 0.
    juce::String many;
    for (int i = 0; i < 60; ++i)
        many << "word" << i << " ";
    const auto pieces = parse (many);
    const auto rows = layout (pieces);
    ASSERT_GT (rows.rows, 3);
    // Tracks where the current row ends, so each piece is checked to follow on from it or to start
    // a new row.
    int x = 0, y = 0;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const auto& r = rows.bounds[i];
        if (r.getY() != y)
        {
            EXPECT_EQ (r.getY(), y + rowHeightPx) << i;
            EXPECT_EQ (r.getX(), 0) << i;
            // A wrap is only allowed when the piece would have overrun the width.
            EXPECT_GT (x + r.getWidth(), dialogWidthPx) << "piece " << i << " would have fitted";
            y = r.getY();
        }
        else
        {
            EXPECT_EQ (r.getX(), x) << i;
        }
        EXPECT_LE (r.getRight(), dialogWidthPx) << i;
        EXPECT_EQ (r.getHeight(), rowHeightPx);
        x = r.getRight();
    }
    // The height ends with the last row, with no extra row after it.
    EXPECT_EQ (rows.height, y + rowHeightPx);

    // A word wider than the whole width keeps a row of its own and overflows it.
    const auto wide = layout (parse ("a " + juce::String::repeatedString ("W", 60) + " b"));
    // The wide word is piece 1 and goes to its own row, and b after it is pushed to the third row.
    EXPECT_EQ (wide.bounds[1].getPosition(), juce::Point<int> (0, 20));
    EXPECT_GT (wide.bounds[1].getWidth(), dialogWidthPx);
    EXPECT_EQ (wide.bounds[2].getPosition(), juce::Point<int> (0, 40));
}

// However long the text from the service, the body never grows beyond its row limit.
TEST (NewsLayout, RowsAreLimitedWithAnEllipsisOnTheLastRow)
{
    constexpr int maxRows = 5;
    // The cases overflow in four ways: flowing words, many breaks, words each wider than the
    // dialog, and a few breaks followed by flowing text.
    const juce::String cases[] = {
        juce::String::repeatedString ("lorem ipsum ", 200),
        juce::String::repeatedString ("x\n", 200),
        juce::String::repeatedString (juce::String::repeatedString ("W", 60) + " ", 50),
        "a\nb\nc\nd\n" + juce::String::repeatedString ("word ", 200),
    };

    for (const auto& markup : cases)
    {
        auto pieces = parse (markup);
        auto widths = widthsOf (pieces);
        // limitNewsRows edits both vectors in place, and the next line checks they still pair up.
        limitNewsRows (pieces, widths, dialogWidthPx, maxRows);

        ASSERT_EQ (widths.size(), pieces.size());
        const auto rows = layoutNewsRows (pieces, widths, dialogWidthPx);
        EXPECT_EQ (rows.rows, maxRows) << markup.substring (0, 20);
        EXPECT_EQ (pieces.back().text, ellipsis());
        // The last piece, the ellipsis, sits on the last allowed row, not beyond it.
        EXPECT_EQ (rows.bounds.back().getY(), (maxRows - 1) * rowHeightPx);
    }

    // Text that fits is left alone.
    auto pieces = parse ("short\ntext");
    const auto before = pieces;
    auto widths = widthsOf (pieces);
    // "short\ntext" needs exactly two rows, so a limit of 2 must not touch it.
    limitNewsRows (pieces, widths, dialogWidthPx, 2);
    EXPECT_TRUE (pieces == before);
}

} // namespace
} // namespace vantorel
