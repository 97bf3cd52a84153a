/*
 * Draws the kit's buttons, combo boxes, labels and rotary knobs in the Palette and kitGreys
 * colours. The constructor sets colour ids that JUCE's default drawing still reads, for slider
 * text boxes and popup menus. The overrides paint buttons, combo boxes and knobs directly. A knob
 * is drawn as a track arc, a value arc, step ticks for an AnalogKnob with more than one step, and
 * a gradient body with a pointer, each scaled from one radius.
 */
#include "TapeLookAndFeel.h"

#include "AnalogKnob.h"
#include "KitFonts.h"
#include "Palette.h"
#include "ValueFormats.h"

#include <cmath>

namespace vantorel
{
namespace
{
// Buttons.
constexpr float buttonInset = 0.75f;
constexpr float buttonMaxCorner = 8.0f;
constexpr float lightBrightness = 0.4f;
constexpr float disabledSaturation = 0.4f;
constexpr float stateShade = 0.1f;
constexpr float gradientShade = 0.11f;
constexpr float highlightLineY = 1.75f;
constexpr float lightHighlightAlpha = 0.22f;
constexpr float darkHighlightAlpha = 0.07f;
constexpr float lightOutlineLift = 0.28f;
constexpr float disabledOutlineAlpha = 0.5f;
constexpr float lightOutlineWidth = 1.3f;
constexpr float darkOutlineWidth = 1.0f;
constexpr float buttonFontHeight = 12.5f;
constexpr float hoveredTextLift = 0.3f;
constexpr float disabledTextAlpha = 0.5f;

// Combo boxes.
constexpr float comboCorner = 5.0f;
constexpr float comboOutlineWidth = 1.2f;
constexpr float arrowRightInset = 18.0f;
constexpr float arrowWidth = 8.0f;
constexpr float arrowHalfHeight = 2.5f;
constexpr float comboFontHeight = 14.0f;
constexpr int comboTextX = 10;
constexpr int comboTextRightInset = 28;

constexpr float labelFontHeight = 12.0f;

// Knobs.
constexpr int knobMargin = 3;
constexpr float knobArcInset = 2.5f;
constexpr float arcWidth = 3.0f;
constexpr float tickOuterInset = 3.5f;
constexpr float tickInnerInset = 7.5f;
constexpr float selectedTickWidth = 1.6f;
constexpr float tickWidth = 1.0f;
constexpr float tickAlpha = 0.7f;
constexpr float bodyInset = 7.5f;
constexpr float rimWidth = 1.2f;
constexpr float pointerInnerFraction = 0.3f;
constexpr float pointerTipInset = 3.0f;
constexpr float pointerWidth = 2.2f;

// Angle 0 points up and angles grow clockwise, as in addCentredArc. Angle 0 gives (cx, cy − r),
// and π/2 gives (cx + r, cy).
juce::Point<float> onCircle (float cx, float cy, float radius, float angle)
{
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, juce::Colour colour)
{
    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.setColour (colour);
    // Butt caps end the value arc exactly at its angle, instead of past it.
    g.strokePath (arc, juce::PathStrokeType (arcWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}
} // namespace

TapeLookAndFeel::TapeLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, Palette::text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::ComboBox::backgroundColourId, Palette::panel);
    setColour (juce::ComboBox::textColourId, Palette::text);
    setColour (juce::ComboBox::outlineColourId, kitGreys::knobTrack);
    setColour (juce::ComboBox::arrowColourId, Palette::accent);
    setColour (juce::PopupMenu::backgroundColourId, Palette::panel);
    setColour (juce::PopupMenu::textColourId, Palette::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::accentSoft);
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::text);
}

void TapeLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                            bool highlighted, bool down)
{
    // Each side is inset 0.75 and clamped at 0, so an 80 × 24 button fills 78.5 × 22.5.
    const juce::Rectangle<float> r (buttonInset, buttonInset,
                                    juce::jmax ((float) button.getWidth() - 2.0f * buttonInset, 0.0f),
                                    juce::jmax ((float) button.getHeight() - 2.0f * buttonInset, 0.0f));
    // The corner is half the height, capped at 8: a height of 22.5 gives 8, and a height of 10
    // gives 5.
    const auto corner = r.getHeight() > 0.0f ? juce::jmin (r.getHeight() / 2.0f, buttonMaxCorner) : 0.0f;

    const auto on = button.getToggleState();
    const auto enabled = button.isEnabled();
    // A toggled-on button always counts as light, whatever its colour.
    const auto light = on || backgroundColour.getPerceivedBrightness() > lightBrightness;

    auto base = backgroundColour;

    // The disabled state wins over pressed, and pressed wins over hovered.
    if (! enabled)
        base = backgroundColour.withMultipliedSaturation (disabledSaturation).darker (stateShade);
    else if (down)
        base = backgroundColour.darker (stateShade);
    else if (highlighted)
        base = backgroundColour.brighter (stateShade);

    // The gradient runs vertically from the top inset edge to the bottom edge of the rectangle.
    g.setGradientFill (juce::ColourGradient (base.brighter (gradientShade), buttonInset, buttonInset,
                                             base.darker (gradientShade), buttonInset, buttonInset + r.getHeight(), false));
    g.fillRoundedRectangle (r, corner);

    // The top highlight line is left off while the button is pressed or disabled, so it reads as
    // pushed in.
    if (enabled && ! down)
    {
        g.setColour (juce::Colours::white.withAlpha (light ? lightHighlightAlpha : darkHighlightAlpha));
        g.drawLine (buttonInset + corner, highlightLineY, buttonInset + r.getWidth() - corner, highlightLineY, 1.0f);
    }

    // Light buttons get a brightened outline of their own base; dark ones use the accent on hover,
    // and the grey otherwise.
    auto outline = light ? base.brighter (lightOutlineLift) : (highlighted ? Palette::accent : kitGreys::buttonOutline);
    outline = outline.withAlpha (enabled ? 1.0f : disabledOutlineAlpha);
    g.setColour (outline);
    g.drawRoundedRectangle (r, corner, light ? lightOutlineWidth : darkOutlineWidth);
}

juce::Font TapeLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return boldFont (buttonFontHeight);
}

void TapeLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));

    juce::Colour colour;

    if (! button.isEnabled())
    {
        colour = Palette::textDim.withAlpha (disabledTextAlpha);
    }
    else
    {
        const auto on = button.getToggleState();
        colour = button.findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);

        // Hover brightens only text that is off; toggled-on text keeps its on colour.
        if (! on && highlighted)
            colour = colour.brighter (hoveredTextLift);
    }

    g.setColour (colour);
    g.drawText (button.getButtonText(), button.getLocalBounds().toFloat(), juce::Justification::centred, false);
}

void TapeLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // The half-pixel offset and the width − 1 keep the outline stroke within the component's
    // bounds.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0));
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (r, comboCorner);

    g.setColour (box.hasKeyboardFocus (false) ? Palette::accent : kitGreys::knobTrack);
    g.drawRoundedRectangle (r, comboCorner, comboOutlineWidth);

    // The arrow's left edge sits 18 from the right and is 8 wide, so a 120-wide box draws it over
    // x 102 to 110, pointing down.
    const auto left = (float) width - arrowRightInset;
    const auto midY = (float) height / 2.0f;
    juce::Path arrow;
    arrow.addTriangle (left, midY - arrowHalfHeight, left + arrowWidth, midY - arrowHalfHeight,
                       left + arrowWidth / 2.0f, midY + arrowHalfHeight);
    g.setColour (Palette::accent);
    g.fillPath (arrow);
}

juce::Font TapeLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return regularFont (comboFontHeight);
}

void TapeLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text spans from x 10 to width − 18, ending just where the arrow begins.
    label.setBounds (comboTextX, 0, box.getWidth() - comboTextRightInset, box.getHeight());
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (juce::Justification::centredLeft);
}

juce::Font TapeLookAndFeel::getLabelFont (juce::Label&)
{
    return regularFont (labelFontHeight);
}

void TapeLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                        float startAngle, float endAngle, juce::Slider& slider)
{
    // Only an AnalogKnob supplies a step count; other sliders get no ticks.
    const auto* knob = dynamic_cast<AnalogKnob*> (&slider);
    const auto steps = knob != nullptr ? knob->stepCount : 0;

    const auto w6 = width - 2 * knobMargin;
    const auto h6 = height - 2 * knobMargin;
    // Inside the 3-pixel margin, a 138 × 122 knob gives a 132 × 116 area, so its radius is 116 / 2
    // − 2.5 = 55.5.
    const auto cx = (float) (x + knobMargin) + (w6 > 0 ? (float) w6 / 2.0f : 0.0f);
    const auto cy = (float) (y + knobMargin) + (h6 > 0 ? (float) h6 / 2.0f : 0.0f);
    const auto radius = (w6 > 0 && h6 > 0 ? (float) juce::jmin (w6, h6) / 2.0f : 0.0f) - knobArcInset;
    // Position 0 to 1 maps linearly from startAngle to endAngle; the value arc and the pointer
    // share this angle.
    const auto angle = startAngle + position * (endAngle - startAngle);

    if (radius > 0.0f)
    {
        strokeArc (g, cx, cy, radius, startAngle, endAngle, kitGreys::knobTrack);
        strokeArc (g, cx, cy, radius, startAngle, angle, Palette::accent);
    }

    if (steps > 1)
    {
        // The highlighted tick is the index that nearestStepIndex gives for the slider's current
        // value.
        const auto selected = nearestStepIndex (slider.getValue(), steps);

        for (int i = 0; i < steps; ++i)
        {
            // Requiring more than one step avoids dividing by zero. With 5 steps the ticks sit at
            // 0, 0.25, 0.5, 0.75 and 1 of the sweep.
            const auto a = startAngle + (float) i / (float) (steps - 1) * (endAngle - startAngle);
            const auto isSelected = i == selected;
            g.setColour (isSelected ? Palette::accent : Palette::textDim.withAlpha (tickAlpha));
            // Ticks run from radius − 7.5 to radius − 3.5, inside the arc: 48 to 52 for a radius
            // of 55.5.
            g.drawLine (juce::Line<float> (onCircle (cx, cy, radius - tickInnerInset, a),
                                           onCircle (cx, cy, radius - tickOuterInset, a)),
                        isSelected ? selectedTickWidth : tickWidth);
        }
    }

    // A knob smaller than its rim has no body to draw.
    const auto bodyRadius = radius - bodyInset;

    if (bodyRadius <= 0.0f)
        return;

    g.setGradientFill (juce::ColourGradient (kitGreys::buttonOutline, cx, cy - bodyRadius,
                                             kitGreys::knobBodyBottom, cx, cy + bodyRadius, false));
    g.fillEllipse (cx - bodyRadius, cy - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius);
    g.setColour (kitGreys::knobRim);
    g.drawEllipse (cx - bodyRadius, cy - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius, rimWidth);

    g.setColour (Palette::text);
    // The pointer runs from 30 % of the body radius to 3 short of its rim: for a body radius of
    // 48, from 14.4 to 45.
    g.drawLine (juce::Line<float> (onCircle (cx, cy, pointerInnerFraction * bodyRadius, angle),
                                   onCircle (cx, cy, bodyRadius - pointerTipInset, angle)),
                pointerWidth);
}

} // namespace vantorel
