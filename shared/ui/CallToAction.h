#pragma once

#include "LinkButton.h"
#include "../services/ServiceState.h"

namespace vantorel
{

/** The footer's call-to-action link as the service configures it: hidden until a
    configuration has arrived, then shown or hidden by its flag, with the text and target it
    carries. Message thread. */
class CallToAction
{
public:
    explicit CallToAction (LinkButton& link);

    /** Applies one service-state copy. Returns true when the link's text changed, so the
        editor lays it out again. */
    bool apply (const ServiceState& state);

    /** Opens the received target, or the site root when none arrived. */
    void open (const juce::String& siteRoot) const;

    const juce::String& target() const noexcept { return ctaUrl; }

private:
    LinkButton& ctaLink;
    juce::String ctaUrl;
    bool lastCtaEnabled = false;
    bool ctaVisibilityApplied = false;
};

/** Sizes the link to its text (plus padding, at most the footer's width) and centres it in
    the footer; leaves it where it is when the footer is empty. */
void layoutLinkButton (LinkButton& link, juce::Rectangle<int> footerArea);

} // namespace vantorel
