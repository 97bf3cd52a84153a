/*
 * Builds the news text as child components. The markup is parsed under the character and piece
 * limits, each piece's width is measured once, and limitNewsRows cuts the pieces past the row
 * limit before any component exists. rowComponents stays parallel to pieces, holding null for each
 * break, so index i matches the i-th rectangle from layoutNewsRows in resized.
 */
#include "NewsBody.h"

#include "NetworkText.h"
#include "Palette.h"
#include "WebLinkButton.h"

namespace vantorel
{
namespace
{
// Words are white on the alert window; links take the kit's accent.
const juce::Colour wordColour = juce::Colours::white;

std::unique_ptr<juce::Component> makePieceComponent (const NewsPiece& piece)
{
    if (piece.kind == NewsPieceKind::link)
    {
        auto link = std::make_unique<WebLinkButton> (piece.text, piece.url);
        link->setFont (newsFont (false, false), false, juce::Justification::centredLeft);
        link->setColour (juce::HyperlinkButton::textColourId, Palette::accent);
        return link;
    }

    auto label = std::make_unique<juce::Label>();
    label->setText (piece.text, juce::dontSendNotification);
    label->setFont (newsFont (piece.bold, piece.italic));
    label->setColour (juce::Label::textColourId, wordColour);
    label->setJustificationType (juce::Justification::centredLeft);
    label->setBorderSize ({ 0, 0, 0, 0 });
    // Words let clicks pass to what lies behind them; only links respond.
    label->setInterceptsMouseClicks (false, false);
    return label;
}
} // namespace

NewsBody::NewsBody (const juce::String& markup, int width)
    : pieces (parseNewsMarkup (markup, networkTextLimits::newsBodyChars, networkTextLimits::newsPieces))
{
    for (const auto& piece : pieces)
        widths.push_back (newsPieceWidth (piece));

    limitNewsRows (pieces, widths, width, networkTextLimits::newsRows);

    for (const auto& piece : pieces)
    {
        if (piece.kind == NewsPieceKind::lineBreak)
        {
            rowComponents.push_back (nullptr);
            continue;
        }

        // owned holds the component; rowComponents only points at it.
        auto* component = owned.add (makePieceComponent (piece).release());
        addAndMakeVisible (component);
        rowComponents.push_back (component);
    }

    // The height is the layout's bottom at this width; for example, three rows give 60.
    setSize (width, layoutNewsRows (pieces, widths, width).height);
}

void NewsBody::resized()
{
    const auto rows = layoutNewsRows (pieces, widths, getWidth());

    for (size_t i = 0; i < pieces.size(); ++i)
        if (auto* component = rowComponents[i])
            component->setBounds (rows.bounds[i]);
}

} // namespace vantorel
