#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantorel
{

/** The editors' rotary knob. Takes clicks only on its round face and its text box, so the
    corners of its square pass clicks through, and ends a drag whose button release was lost. */
class AnalogKnob : public juce::Slider
{
public:
    /** Number of choices when the knob shows a choice parameter (one tick each), else 0. */
    int stepCount = 0;

    bool hitTest (int x, int y) override;
    void mouseDrag (const juce::MouseEvent&) override;
};

} // namespace vantorel
