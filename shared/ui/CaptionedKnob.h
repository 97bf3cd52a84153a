#pragma once

#include "AnalogKnob.h"
#include "ValueFormats.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vantorel
{

/** One row of an editor's knob table. */
struct KnobSpec
{
    const char* paramId;  ///< parameter in the tree; null leaves the slot without a knob
    const char* caption;  ///< shown under the knob
    tape::ui::ValueFmt fmt;
};

/** A knob with its caption and parameter link, owned by its editor. Members are destroyed in
    reverse: the attachment goes first, the knob last. */
struct CaptionedKnob
{
    AnalogKnob knob;
    juce::Label caption;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

/** Makes the row's knob (its component id is the parameter id) and caption as visible
    children of the editor, linked to the
    parameter when the tree has it (a knob for a missing id moves freely and changes nothing).
    Returns null for a row without a parameter id. Message thread. */
std::unique_ptr<CaptionedKnob> makeKnob (juce::Component& editor,
                                         juce::AudioProcessorValueTreeState& tree,
                                         const KnobSpec& spec);

/** When the parameter is a choice, gives the knob one step per choice and shows the choice
    texts (typing a choice's text selects it); otherwise does nothing. */
void makeStepped (AnalogKnob& knob, juce::AudioProcessorValueTreeState& tree, const juce::String& paramId);

/** Installs the format's value-to-text function on the knob; none installs nothing. */
void applyValueFmt (AnalogKnob& knob, tape::ui::ValueFmt fmt);

} // namespace vantorel
