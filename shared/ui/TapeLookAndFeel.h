#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantorel
{

/** The look of every editor: each editor owns one, sets it on itself before making its
    children and removes it first in its destructor. Holds no state between calls; message
    thread only. */
class TapeLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TapeLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};

/** Fixed greys of the kit's drawing, beside the palette. */
namespace kitGreys
{
inline const juce::Colour knobTrack { 0xff333339 };   // knob track, combo outline
inline const juce::Colour buttonOutline { 0xff3a3a42 }; // button outline, top of the knob body
inline const juce::Colour knobBodyBottom { 0xff26262c };
inline const juce::Colour knobRim { 0xff45454d };
} // namespace kitGreys

} // namespace vantorel
