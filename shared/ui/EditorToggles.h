#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vantorel
{

/** Makes the button a header or column toggle ("Bypass", "Level Match") in the kit's colours. */
void styleToggle (juce::TextButton& button, const juce::String& text);

/** Links the button to the parameter, or returns null when the tree lacks it. */
std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>
    attachButton (juce::AudioProcessorValueTreeState& tree, const char* paramId, juce::Button& button);

} // namespace vantorel
