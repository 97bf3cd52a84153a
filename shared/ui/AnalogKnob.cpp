#include "AnalogKnob.h"

namespace vantorel
{

bool AnalogKnob::hitTest (int x, int y)
{
    const auto layout = getLookAndFeel().getSliderLayout (*this);
    const auto& textBox = layout.textBoxBounds;

    if (textBox.getWidth() > 0 && textBox.getHeight() > 0 && textBox.contains (x, y))
        return true;

    const auto face = layout.sliderBounds.toFloat();
    const auto radius = juce::jmin (face.getWidth(), face.getHeight()) / 2.0f;

    if (radius <= 0.0f)
        return true;

    return face.getCentre().getDistanceFrom ({ (float) x, (float) y }) <= radius;
}

void AnalogKnob::mouseDrag (const juce::MouseEvent& event)
{
    // A release lost outside the window would leave the knob grabbed and the host gesture open.
    if (! event.mods.isLeftButtonDown())
        juce::Slider::mouseUp (event);
    else
        juce::Slider::mouseDrag (event);
}

} // namespace vantorel
