#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantorel
{

/** The underlined text link of the editors' footer. Its click opens nothing by itself: the
    editor installs onClick, which goes through openWebLink. */
class LinkButton : public juce::Button
{
public:
    explicit LinkButton (const juce::String& buttonName) : juce::Button (buttonName) {}

    /** The link's font, also used by editors to size the button to its text. */
    static juce::Font linkFont();

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

} // namespace vantorel
