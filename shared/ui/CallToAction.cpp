/*
 * Keeps the footer's call-to-action link in step with the service state. apply writes the bounded
 * text, the target URL and the visibility flag onto the link, and open launches the stored target
 * or a fallback root. Text is written only when it differs, and visibility only on the first
 * applied configuration or when the flag flips, so repeating an identical state changes nothing.
 */
#include "CallToAction.h"

#include "NetworkText.h"
#include "WebLinkOpener.h"

#include <cmath>

namespace vantorel
{
namespace
{
constexpr int linkPadding = 28;
} // namespace

CallToAction::CallToAction (LinkButton& link) : ctaLink (link)
{
}

bool CallToAction::apply (const ServiceState& s)
{
    // Until a configuration arrives, nothing on the link is touched.
    if (! s.configReceived)
        return false;

    auto textChanged = false;

    // The text comes from the network: one line of bounded length.
    const auto text = boundLine (s.ctaText, networkTextLimits::ctaChars);

    // An empty text keeps the previous text.
    if (text.isNotEmpty() && text != ctaLink.getButtonText())
    {
        ctaLink.setButtonText (text);
        textChanged = true;
    }

    // An empty URL keeps the last target received.
    if (s.ctaUrl.isNotEmpty())
        ctaUrl = s.ctaUrl;

    // The applied flag forces the first write even when ctaEnabled equals the false default.
    if (! ctaVisibilityApplied || s.ctaEnabled != lastCtaEnabled)
    {
        ctaVisibilityApplied = true;
        lastCtaEnabled = s.ctaEnabled;
        ctaLink.setVisible (s.ctaEnabled);
    }

    return textChanged;
}

void CallToAction::open (const juce::String& siteRoot) const
{
    openWebLink (ctaUrl.isNotEmpty() ? ctaUrl : siteRoot);
}

void layoutLinkButton (LinkButton& link, juce::Rectangle<int> footerArea)
{
    if (footerArea.getWidth() <= 0 || footerArea.getHeight() <= 0)
        return;

    const auto textWidth = (int) std::ceil (LinkButton::linkFont().getStringWidthFloat (link.getButtonText()));
    // Example: text 100 px wide gives w = 128, capped at the footer width; the halves are
    // truncated when centring.
    const auto w = juce::jmin (textWidth + linkPadding, footerArea.getWidth());
    link.setBounds (footerArea.getX() + footerArea.getWidth() / 2 - w / 2, footerArea.getY(), w, footerArea.getHeight());
}

} // namespace vantorel
