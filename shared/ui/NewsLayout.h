#pragma once

#include "NewsMarkup.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace vantorel
{

namespace newsLayout
{
constexpr float fontHeight = 14.0f;
constexpr int rowHeightPx = 20;
constexpr int dialogWidthPx = 380;
constexpr int linkExtraWidthPx = 2;
} // namespace newsLayout

/** The font of a piece: regular 14, bold and/or italic as the piece says. Italic picks the
    typeface's own slanted style ("Italic" or "Oblique"), so it never renders upright. */
juce::Font newsFont (bool bold, bool italic);

/** A piece's width in pixels: 0 for a break, the text width rounded up for a word (its trailing
    space included), and 2 more for a link. */
int newsPieceWidth (const NewsPiece& piece);

/** Where each piece goes when the pieces flow into rows of the given width. */
struct NewsRows
{
    std::vector<juce::Rectangle<int>> bounds; // one per piece; a break gets an empty one where it ends its row
    int height = newsLayout::rowHeightPx;     // bottom of the last row
    int rows = 1;
};

/** Pieces flow left to right in 20-pixel rows; a break or a piece that does not fit after
    another starts a new row. A piece wider than the whole width keeps a row to itself. */
NewsRows layoutNewsRows (const NewsPieces& pieces, const std::vector<int>& widths, int width);

/** Cuts the pieces (and their widths) so that at most maxRows rows are used at this width; the
    last piece is then an ellipsis. Pieces that fit are left alone. */
void limitNewsRows (NewsPieces& pieces, std::vector<int>& widths, int width, int maxRows);

} // namespace vantorel
