#include "WebLinkButton.h"

#include "WebLinkOpener.h"

namespace vantorel
{

WebLinkButton::WebLinkButton (const juce::String& linkText, const juce::String& addressToOpen)
    : juce::HyperlinkButton (linkText, juce::URL()),
      address (addressToOpen)
{
    setTooltip (address);

    // The keyboard focus stays with the dialog, where Return is its default button.
    setWantsKeyboardFocus (false);
}

void WebLinkButton::clicked()
{
    openWebLink (address);
}

} // namespace vantorel
