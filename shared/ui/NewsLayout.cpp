/*
 * Measures and places the news pieces. newsPieceWidth gives each piece its pixel width,
 * layoutNewsRows flows those widths into 20-pixel rows, and limitNewsRows uses that layout to cut
 * the pieces to a row count, ending them with an ellipsis.
 */
#include "NewsLayout.h"

#include "KitFonts.h"
#include "NetworkText.h"

#include <cmath>

namespace vantorel
{

juce::Font newsFont (bool bold, bool italic)
{
    if (italic)
        return bold ? boldItalicFont (newsLayout::fontHeight) : italicFont (newsLayout::fontHeight);

    return bold ? boldFont (newsLayout::fontHeight) : regularFont (newsLayout::fontHeight);
}

int newsPieceWidth (const NewsPiece& piece)
{
    if (piece.kind == NewsPieceKind::lineBreak)
        return 0;

    const auto font = piece.kind == NewsPieceKind::link ? newsFont (false, false) : newsFont (piece.bold, piece.italic);
    const auto width = static_cast<int> (std::ceil (font.getStringWidthFloat (piece.text)));
    return piece.kind == NewsPieceKind::link ? width + newsLayout::linkExtraWidthPx : width;
}

NewsRows layoutNewsRows (const NewsPieces& pieces, const std::vector<int>& widths, int width)
{
    NewsRows result;
    result.bounds.reserve (pieces.size());

    int x = 0, y = 0;

    for (size_t i = 0; i < pieces.size(); ++i)
    {
        if (pieces[i].kind == NewsPieceKind::lineBreak)
        {
            result.bounds.emplace_back (x, y, 0, 0);
            y += newsLayout::rowHeightPx;
            x = 0;
            continue;
        }

        const auto w = widths[i];

        // Wrapping only after another piece keeps an overlong piece on a row of its own without an
        // empty row above it; at width 380, widths 200 and 200 put the second piece at y 20.
        if (x > 0 && x + w > width)
        {
            y += newsLayout::rowHeightPx;
            x = 0;
        }

        result.bounds.emplace_back (x, y, w, newsLayout::rowHeightPx);
        x += w;
    }

    // This is the bottom of the last row, counted even when that row is empty after a trailing
    // break.
    result.height = y + newsLayout::rowHeightPx;
    result.rows = result.height / newsLayout::rowHeightPx;
    return result;
}

void limitNewsRows (NewsPieces& pieces, std::vector<int>& widths, int width, int maxRows)
{
    const auto maxTop = (maxRows - 1) * newsLayout::rowHeightPx;
    const auto layout = layoutNewsRows (pieces, widths, width);

    if (layout.rows <= maxRows)
        return;

    // Keep the pieces that start on an allowed row, then make room for the ellipsis: drop
    // pieces from the end until it fits on the last allowed row.
    size_t keep = 0;
    // With maxRows 20, maxTop is 380, so pieces that start at y 0 to 380 are kept.
    while (keep < pieces.size() && layout.bounds[keep].getY() <= maxTop)
        ++keep;

    NewsPiece mark { NewsPieceKind::text, ellipsis(), {}, false, false };
    const auto markWidth = newsPieceWidth (mark);

    for (;;)
    {
        pieces.resize (keep);
        widths.resize (keep);
        pieces.push_back (mark);
        widths.push_back (markWidth);

        // Each round drops one more piece until the ellipsis fits; once no piece is left, only the
        // ellipsis remains.
        if (keep == 0 || layoutNewsRows (pieces, widths, width).rows <= maxRows)
            return;

        --keep;
    }
}

} // namespace vantorel
