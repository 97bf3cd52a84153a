/*
 * Builds editor knobs from table rows. makeKnob creates an AnalogKnob and its caption as children
 * of the editor, links the knob to its parameter when the tree has it, and then layers text
 * functions on top. applyValueFmt and makeStepped run after the attachment so that their functions
 * replace the ones it installs. makeStepped runs last, so a choice parameter's texts replace the
 * format's.
 */
#include "CaptionedKnob.h"

#include "Palette.h"

namespace vantorel
{
namespace
{
// The sweep runs from 1.25π to 2.75π, 1.5π in all, with the gap centred at the bottom.
constexpr float rotaryStartAngle = 1.25f * juce::MathConstants<float>::pi;
constexpr float rotaryEndAngle = 2.75f * juce::MathConstants<float>::pi;
constexpr int textBoxWidth = 78;
constexpr int textBoxHeight = 18;
// Dragging 150 pixels covers the knob's whole range.
constexpr int dragPixelsForFullRange = 150;
} // namespace

void applyValueFmt (AnalogKnob& knob, tape::ui::ValueFmt fmt)
{
    if (! hasValueText (fmt))
        return;

    knob.textFromValueFunction = [fmt] (double x) { return formatValue (fmt, x); };
}

void makeStepped (AnalogKnob& knob, juce::AudioProcessorValueTreeState& tree, const juce::String& paramId)
{
    // The cast yields null for a missing id and for any parameter that is not a choice, which
    // leaves the knob's texts as they were.
    const auto* choice = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (paramId));

    if (choice == nullptr)
        return;

    // The choices are copied into each lambda, so the text functions hold their own list.
    const auto choices = choice->choices;
    knob.stepCount = choices.size();
    knob.textFromValueFunction = [choices] (double x) { return steppedText (choices, x); };
    knob.valueFromTextFunction = [choices] (const juce::String& text) { return (double) steppedValue (choices, text); };
}

std::unique_ptr<CaptionedKnob> makeKnob (juce::Component& editor,
                                         juce::AudioProcessorValueTreeState& tree,
                                         const KnobSpec& spec)
{
    // A row without an id makes no components at all.
    if (spec.paramId == nullptr)
        return nullptr;

    auto made = std::make_unique<CaptionedKnob>();
    auto& knob = made->knob;

    knob.setComponentID (spec.paramId);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setRotaryParameters (rotaryStartAngle, rotaryEndAngle, true);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, textBoxWidth, textBoxHeight);
    knob.setMouseDragSensitivity (dragPixelsForFullRange);
    knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    knob.setColour (juce::Slider::textBoxTextColourId, Palette::text);
    editor.addAndMakeVisible (knob);

    auto& caption = made->caption;
    caption.setText (spec.caption, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, Palette::textDim);
    editor.addAndMakeVisible (caption);

    // An attachment to an id the tree lacks would assert: such a knob stays unlinked.
    if (tree.getParameter (spec.paramId) != nullptr)
        made->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, spec.paramId, knob);

    // The attachment installs the parameter's own text functions; ours go on top of them.
    applyValueFmt (knob, spec.fmt);
    makeStepped (knob, tree, spec.paramId);
    // updateText refreshes the box, so the new text shows now rather than at the next value
    // change.
    knob.updateText();

    return made;
}

} // namespace vantorel
