/*
 * Gives editor toggle buttons the kit's look and links them to their parameters when the tree has
 * them.
 */
#include "EditorToggles.h"

#include "Palette.h"

namespace vantorel
{

void styleToggle (juce::TextButton& button, const juce::String& text)
{
    // With click-to-toggle, the button's own toggle state holds the on/off value, and the on
    // colours show while that state is set.
    button.setClickingTogglesState (true);
    button.setButtonText (text);
    button.setColour (juce::TextButton::buttonColourId, Palette::panel);
    button.setColour (juce::TextButton::buttonOnColourId, Palette::accent);
    button.setColour (juce::TextButton::textColourOffId, Palette::textDim);
    button.setColour (juce::TextButton::textColourOnId, Palette::background);
}

std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>
    attachButton (juce::AudioProcessorValueTreeState& tree, const char* paramId, juce::Button& button)
{
    // The check keeps an attachment from being built for an id the tree lacks; the caller gets
    // null, and the button stays unlinked.
    if (tree.getParameter (paramId) == nullptr)
        return nullptr;

    return std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, paramId, button);
}

} // namespace vantorel
