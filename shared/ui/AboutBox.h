#pragma once

#include "ModalDialog.h"
#include "shared/services/OnlineServices.h"

namespace vantorel
{

/** A line "prefix link" in the About box: a label and a link, sized to their texts. */
class AboutLinkRow : public juce::Component
{
public:
    AboutLinkRow (const juce::String& prefix, const juce::String& linkText, const juce::String& address);

    juce::Label& getLabel() noexcept { return label; }
    juce::HyperlinkButton& getLink() noexcept { return *link; }

private:
    juce::Label label;
    std::unique_ptr<juce::HyperlinkButton> link;
};

/** About box results. */
namespace aboutResults
{
constexpr int ok = 1;
constexpr int sendFeedback = 2;
} // namespace aboutResults

/** Opens a new About box for the product the services belong to: name, version, build stamp,
    the beta note, links to the site and its terms, and "Send Feedback", which opens the
    feedback page. Returns at once. */
void showAboutBox (OnlineServices& services, const juce::String& buildStamp, juce::Component& editor, DialogKeeper& dialogs);

} // namespace vantorel
