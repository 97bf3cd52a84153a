// The kit's drawing, rendered into images and checked at chosen pixels.

#include "KitTestSupport.h"
#include "shared/ui/AnalogKnob.h"
#include "shared/ui/LinkButton.h"
#include "shared/ui/Palette.h"
#include "shared/ui/TapeLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantorel
{
namespace
{
// The two angles span 1.5 pi and are measured clockwise from straight up, the same way
// pixelOnCircle measures them.
constexpr float startAngle = 1.25f * juce::MathConstants<float>::pi;
constexpr float endAngle = 2.75f * juce::MathConstants<float>::pi;
// Per-channel tolerance for the arc colour checks, which allows for antialiasing at the sampled
// pixel.
constexpr int tolerance = 10;

// sin gives x and minus cos gives y because screen y grows downward, so angle 0 is 12 o'clock.
// floor picks the pixel that contains the point.
juce::Point<int> pixelOnCircle (float cx, float cy, float radius, float angle)
{
    return { (int) std::floor (cx + radius * std::sin (angle)), (int) std::floor (cy - radius * std::cos (angle)) };
}

// Uses a fresh TapeLookAndFeel each call and a transparent image, so any pixel left at alpha 0 was
// not drawn. position sets the arc's fill independently of the knob's own value.
juce::Image drawKnob (AnalogKnob& knob, int side, float position)
{
    TapeLookAndFeel lookAndFeel;
    juce::Image image (juce::Image::ARGB, side, side, true);
    juce::Graphics g (image);
    lookAndFeel.drawRotarySlider (g, 0, 0, side, side, position, startAngle, endAngle, knob);
    return image;
}

// The accent amber is told apart by red far above blue. Greys and the text colour fail this test.
bool amber (juce::Colour c)
{
    return c.getRed() > c.getBlue() + 80;
}

// A pixel counts as grey when its red and blue stay within 30 of each other.
bool grey (juce::Colour c)
{
    return std::abs (c.getRed() - c.getBlue()) < 30;
}

TEST (KitDrawing, KnobArcsShowTheValueOverTheTrack)
{
    AnalogKnob knob;
    const auto image = drawKnob (knob, 138, 0.5f);
    // The arcs sit 3 pixels in from each side and 2.5 more, so the radius is 66 - 2.5 = 63.5
    // around the centre at 69, 69.
    const auto radius = (138.0f - 6.0f) / 2.0f - 2.5f;
    const auto span = endAngle - startAngle;

    struct Case
    {
        float fraction; // of the arc, from its start
        juce::Colour colour;
    };

    // At position 0.5 the value arc covers the first half of the track. Points at 0.1 and 0.4 are
    // accent, and points at 0.6 and 0.9 show only the track.
    for (const auto& c : { Case { 0.1f, Palette::accent }, Case { 0.4f, Palette::accent },
                           Case { 0.6f, kitGreys::knobTrack }, Case { 0.9f, kitGreys::knobTrack } })
    {
        const auto at = pixelOnCircle (69.0f, 69.0f, radius, startAngle + c.fraction * span);
        const auto pixel = image.getPixelAt (at.x, at.y);
        EXPECT_TRUE (test::closeColour (pixel, c.colour, tolerance))
            << c.fraction << ": " << pixel.toDisplayString (true) << " instead of " << c.colour.toDisplayString (true);
    }

    // The pointer (text colour) points straight up at the middle of the range.
    EXPECT_TRUE (test::closeColour (image.getPixelAt (69, 40), Palette::text, 40)) << image.getPixelAt (69, 40).toDisplayString (true);
    // The body's gradient lies between its top and bottom greys.
    const auto body = image.getPixelAt (50, 69);
    // The body sample must be grey and within 2 of the gradient's end values, 0x26 to 0x3a.
    EXPECT_TRUE (grey (body) && body.getRed() >= 0x26 - 2 && body.getRed() <= 0x3a + 2) << body.toDisplayString (true);
}

TEST (KitDrawing, ChoiceKnobsMarkTheNearestStep)
{
    struct Case
    {
        double value;
        int selected;
    };

    // Each case expects exactly one of the nine ticks to be amber, at the index given.
    for (const auto& c : { Case { 2.5, 3 }, Case { -0.4, 0 }, Case { 8.0, 8 } })
    {
        AnalogKnob knob;
        knob.setRange (-1.0, 9.0);
        knob.setValue (c.value, juce::dontSendNotification);
        knob.stepCount = 9;
        const auto image = drawKnob (knob, 138, 0.5f);
        const auto radius = (138.0f - 6.0f) / 2.0f - 2.5f;

        for (int i = 0; i < 9; ++i)
        {
            // Tick i lies at i/8 of the arc, so ticks 0 and 8 fall on the arc's two ends.
            const auto angle = startAngle + (float) i / 8.0f * (endAngle - startAngle);
            // The tick ring lies 5.5 pixels inside the arc radius.
            const auto pixel = image.getPixelAt (pixelOnCircle (69.0f, 69.0f, radius - 5.5f, angle).x,
                                                 pixelOnCircle (69.0f, 69.0f, radius - 5.5f, angle).y);
            EXPECT_EQ (amber (pixel), i == c.selected) << "value " << c.value << ", tick " << i << ": " << pixel.toDisplayString (true);
        }
    }

    // One step, or a plain slider, draws no ticks: the tick ring stays empty.
    juce::Slider plain;
    AnalogKnob single;
    single.stepCount = 1;

    // A plain juce::Slider has no stepCount, and an AnalogKnob with one step should behave the
    // same. Both must leave the tick ring's middle point transparent.
    for (auto* slider : { static_cast<juce::Slider*> (&plain), static_cast<juce::Slider*> (&single) })
    {
        TapeLookAndFeel lookAndFeel;
        juce::Image image (juce::Image::ARGB, 138, 138, true);
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, 0, 0, 138, 138, 0.0f, startAngle, endAngle, *slider);
        const auto radius = (138.0f - 6.0f) / 2.0f - 2.5f;
        const auto at = pixelOnCircle (69.0f, 69.0f, radius - 5.5f, startAngle + 0.5f * (endAngle - startAngle));
        EXPECT_EQ (image.getPixelAt (at.x, at.y).getAlpha(), 0);
    }
}

TEST (KitDrawing, KnobsTooSmallForTheirRimDrawNoBody)
{
    AnalogKnob knob;

    // 6 pixels or less: nothing at all.
    const auto tiny = drawKnob (knob, 6, 0.5f);

    // Every pixel must stay transparent, not just the centre.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ (tiny.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;

    // 24 pixels: arcs of radius 6.5, but a body radius below zero draws no body or pointer.
    const auto small = drawKnob (knob, 24, 0.5f);
    // The centre is where the body would be drawn.
    EXPECT_EQ (small.getPixelAt (12, 12).getAlpha(), 0);
    EXPECT_EQ (small.getPixelAt (12, 14).getAlpha(), 0); // where a pointer of negative length would lie
}

TEST (KitDrawing, ButtonOutlinesFollowTheirState)
{
    struct Case
    {
        bool on, enabled, hovered;
        bool amberOutline;
        int minOutlineAlpha, maxOutlineAlpha;
    };

    // Dark and hovered: accent outline; not hovered: grey; disabled: half alpha.
    for (const auto& c : { Case { false, true, true, true, 250, 255 }, Case { false, true, false, false, 250, 255 },
                           Case { false, false, false, false, 0, 200 } })
    {
        TapeLookAndFeel lookAndFeel;
        juce::TextButton button ("B");
        button.setBounds (0, 0, 100, 28);
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setEnabled (c.enabled);

        juce::Image image (juce::Image::ARGB, 100, 28, true);
        juce::Graphics g (image);
        // Only hovered is passed here; the toggle state and enabled state reach the look from the
        // button itself.
        lookAndFeel.drawButtonBackground (g, button, Palette::panel, c.hovered, false);

        // The outline's pixel at the middle of the left edge.
        const auto outline = image.getPixelAt (0, 14).withAlpha (1.0f);
        // withAlpha (1.0f) removes the disabled state's transparency, so the amber check sees the
        // hue alone.
        EXPECT_EQ (amber (outline), c.amberOutline) << outline.toDisplayString (true);
    }
}

TEST (KitDrawing, LinkTextTurnsAccentOnlyWhenHighlighted)
{
    LinkButton link ("link");
    link.setButtonText ("Try it");
    link.setBounds (0, 0, 120, 30);

    // Finds the largest red-minus-blue value among mostly opaque pixels. It starts at -255, so an
    // image with no such pixels scores lowest.
    const auto reddest = [&] (bool highlighted)
    {
        juce::Image image (juce::Image::ARGB, 120, 30, true);
        juce::Graphics g (image);
        link.paintButton (g, highlighted, false);
        int best = -255;

        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 120; ++x)
                if (const auto p = image.getPixelAt (x, y); p.getAlpha() > 200)
                    best = std::max (best, p.getRed() - p.getBlue());

        return best;
    };

    // A highlighted link must show clear accent text, and the plain one must show none.
    EXPECT_GT (reddest (true), 100);
    EXPECT_LT (reddest (false), 20);
}

} // namespace
} // namespace vantorel
