/*
 * Draws the link text underlined and centred, in the accent colour while hovered or pressed and
 * dim otherwise; the final true lets JUCE end overlong text with an ellipsis.
 */
#include "LinkButton.h"

#include "Palette.h"

namespace vantorel
{
namespace
{
constexpr float linkFontHeight = 12.5f;
} // namespace

juce::Font LinkButton::linkFont()
{
    return juce::Font (linkFontHeight, juce::Font::underlined);
}

void LinkButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    g.setFont (linkFont());
    g.setColour (highlighted || down ? Palette::accent : Palette::textDim);
    g.drawText (getButtonText(), 0, 0, getWidth(), getHeight(), juce::Justification::centred, true);
}

} // namespace vantorel
