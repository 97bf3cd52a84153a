#pragma once

#include "NewsLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vantorel
{

/** The news dialog's text: words, links, bold and italic in rows, made from the news markup.
    The markup comes from the network and is bounded (characters, pieces, rows) before any
    component is made. Message thread only. */
class NewsBody : public juce::Component
{
public:
    /** Parses the markup and lays it out at this width; the height follows the rows. */
    explicit NewsBody (const juce::String& markup, int width = newsLayout::dialogWidthPx);

    void resized() override;

    const NewsPieces& getPieces() const noexcept { return pieces; }

    /** The label or link made for piece i; null for a break. */
    juce::Component* getPieceComponent (size_t i) const { return rowComponents[i]; }

private:
    NewsPieces pieces;
    juce::OwnedArray<juce::Component> owned;
    std::vector<juce::Component*> rowComponents;
    std::vector<int> widths;

    JUCE_DECLARE_NON_COPYABLE (NewsBody)
};

} // namespace vantorel
