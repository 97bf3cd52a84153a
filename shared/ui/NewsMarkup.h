#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace vantorel
{

enum class NewsPieceKind
{
    text = 0,      // one word followed by one space
    link = 1,      // a link's text, opened at `url` when clicked
    lineBreak = 2, // starts a new row
};

/** One piece of a news text as the news dialog lays it out. */
struct NewsPiece
{
    NewsPieceKind kind = NewsPieceKind::text;
    juce::String text;
    juce::String url; // a link's checked address; empty for the other kinds
    bool bold = false;
    bool italic = false;

    bool operator== (const NewsPiece& other) const
    {
        return kind == other.kind && text == other.text && url == other.url && bold == other.bold
               && italic == other.italic;
    }
};

using NewsPieces = std::vector<NewsPiece>;

/** Appends one text piece per word of the text, splitting at spaces only (runs of spaces
    collapse; tabs and other white space stay inside words). */
void addText (NewsPieces& pieces, const juce::String& text, bool bold, bool italic);

/** Parses the news markup: "\n" breaks a row, [text](address) is a link, **text** bold and
    *text* italic; nothing nests and malformed markup shows as text. A link whose address is not
    a safe web link keeps only its text, as plain words.

    The markup comes from the network: at most maxChars characters are read and at most
    maxPieces pieces made; where either bound cuts the text, the last piece is an ellipsis. */
NewsPieces parseNewsMarkup (const juce::String& markup, int maxChars, int maxPieces);

} // namespace vantorel
