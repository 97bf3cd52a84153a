#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantorel
{

/** A hyperlink that opens its address through openWebLink(): JUCE's own click would hand the
    address to a shell. An address that fails the link check opens nothing. */
class WebLinkButton : public juce::HyperlinkButton
{
public:
    WebLinkButton (const juce::String& linkText, const juce::String& address);

    const juce::String& getAddress() const noexcept { return address; }

protected:
    void clicked() override;

private:
    const juce::String address;
};

} // namespace vantorel
