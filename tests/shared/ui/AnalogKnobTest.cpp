/*
 * Tests makeKnob, which turns a row of parameter id, caption and value format into a captioned
 * knob added to a parent component and attached to a parameter of the tree. The tests cover the
 * texts and rotary range it sets up, choice stepping and typed choices, and a knob whose id the
 * tree lacks. They also check that the knob takes clicks only on its face and text box, and that a
 * drag event arriving without the button pressed ends the host gesture. KnobBench supplies the
 * parent, the kit's look-and-feel and a TreeHost holding the parameters.
 */
#include "KitTestSupport.h"
#include "shared/ui/CaptionedKnob.h"
#include "shared/ui/Palette.h"
#include "shared/ui/TapeLookAndFeel.h"
#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantorel
{
namespace
{
using tape::ui::ValueFmt;

// Counts gesture begins and ends reported by one parameter; value changes are ignored.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends) += 1; }

    int begins = 0, ends = 0;
};

/** An editor stand-in holding the kit's knobs, with the kit's look. */
struct KnobBench : juce::Component
{
    KnobBench() { setLookAndFeel (&lookAndFeel); }
    // The look-and-feel is cleared before the members are destroyed, so the component never keeps
    // a pointer to a destroyed look-and-feel.
    ~KnobBench() override { setLookAndFeel (nullptr); }

    TapeLookAndFeel lookAndFeel;
    test::TreeHost host;
};

TEST (CaptionedKnob, RowsBecomeLinkedKnobsWithTheirTexts)
{
    KnobBench bench;

    // A row without an id yields no knob and adds no child to the parent.
    EXPECT_EQ (makeKnob (bench, bench.host.tree, { nullptr, "NOTHING", ValueFmt::none }), nullptr);
    EXPECT_EQ (bench.getNumChildComponents(), 0);

    // A format is in force over the attachment's own text from the start.
    const auto gain = makeKnob (bench, bench.host.tree, { "gain", "GAIN", ValueFmt::signedDb });
    ASSERT_NE (gain, nullptr);
    EXPECT_NE (gain->attachment, nullptr);
    // signedDb always shows a sign and one decimal, so 6.0 gives "+6.0 dB".
    EXPECT_EQ (gain->knob.getTextFromValue (6.0), "+6.0 dB");
    EXPECT_EQ (gain->knob.getTextFromValue (-6.5), "-6.5 dB");
    EXPECT_EQ (gain->knob.stepCount, 0);
    EXPECT_EQ (gain->caption.getText(), "GAIN");
    EXPECT_EQ (gain->knob.getComponentID(), "gain");
    EXPECT_EQ (gain->knob.getParentComponent(), &bench);
    EXPECT_EQ (gain->knob.getMaximum(), 24.0);
    // The rotary arc runs from 1.25π to 2.75π, a sweep of 1.5π, and stops at its ends instead of
    // wrapping.
    EXPECT_NEAR (gain->knob.getRotaryParameters().startAngleRadians, 1.25 * juce::MathConstants<double>::pi, 1.0e-6);
    EXPECT_NEAR (gain->knob.getRotaryParameters().endAngleRadians, 2.75 * juce::MathConstants<double>::pi, 1.0e-6);
    EXPECT_TRUE (gain->knob.getRotaryParameters().stopAtEnd);

    // A choice knob steps through its choices; typing a choice's text selects it.
    const auto mode = makeKnob (bench, bench.host.tree, { "mode", "MODE", ValueFmt::none });
    ASSERT_NE (mode, nullptr);
    // A choice parameter gets one step per choice. The value 1.5 shows the third choice, "C", and
    // typed text matches case-sensitively, so "b" finds no choice and gives 0.
    EXPECT_EQ (mode->knob.stepCount, 3);
    EXPECT_EQ (mode->knob.getTextFromValue (1.5), "C");
    EXPECT_EQ (mode->knob.getValueFromText ("B"), 1.0);
    EXPECT_EQ (mode->knob.getValueFromText ("b"), 0.0);
    mode->knob.setValue (2.0, juce::sendNotificationSync);
    // A synchronous value change reaches the tree's parameter through the attachment.
    EXPECT_EQ (bench.host.tree.getRawParameterValue ("mode")->load(), 2.0f);

    // An id the tree lacks gives a knob that moves freely and changes nothing.
    const auto missing = makeKnob (bench, bench.host.tree, { "missing", "MISSING", ValueFmt::percent });
    ASSERT_NE (missing, nullptr);
    EXPECT_EQ (missing->attachment, nullptr);
    EXPECT_EQ (missing->knob.stepCount, 0);
    // Without a parameter the format still applies: percent rounds 3.5 to "4 %".
    EXPECT_EQ (missing->knob.getTextFromValue (3.5), "4 %");
}

TEST (AnalogKnob, TakesClicksOnlyOnItsFaceAndTextBox)
{
    KnobBench bench;
    const auto knob = makeKnob (bench, bench.host.tree, { "gain", "GAIN", ValueFmt::signedDb });
    knob->knob.setBounds (0, 0, 138, 156);
    const auto layout = bench.lookAndFeel.getSliderLayout (knob->knob);
    const auto face = layout.sliderBounds;
    const auto text = layout.textBoxBounds;

    struct Case
    {
        juce::Point<int> at;
        bool taken;
    };

    // The face's corners are outside it while its centre and a point just inside its top edge are
    // taken, and the whole text box is taken. translated (-1, …) is used because a rectangle's
    // right and bottom edges lie outside it.
    for (const auto& c : { Case { face.getCentre(), true }, Case { face.getTopLeft(), false },
                           Case { face.getTopRight().translated (-1, 0), false }, Case { text.getTopLeft(), true },
                           Case { text.getBottomRight().translated (-1, -1), true },
                           Case { { face.getCentreX(), face.getY() + 1 }, true } })
        EXPECT_EQ (knob->knob.hitTest (c.at.x, c.at.y), c.taken) << c.at.toString();
}

TEST (AnalogKnob, ADragWhoseReleaseWasLostEndsTheGesture)
{
    // Mouse events need a display; without one the test is skipped with the reason given.
    if (const auto problem = test::useProcessVirtualDisplay(); ! problem.empty())
        GTEST_SKIP() << problem;

    KnobBench bench;
    const auto knob = makeKnob (bench, bench.host.tree, { "gain", "GAIN", ValueFmt::signedDb });
    knob->knob.setBounds (0, 0, 138, 156);
    GestureCounter gestures;
    bench.host.tree.getParameter ("gain")->addListener (&gestures);

    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // Every event targets the knob, with pressure 1, and records the mouse-down at (69, 60) with
    // one click.
    const auto event = [&] (juce::Point<float> at, juce::ModifierKeys mods)
    {
        return juce::MouseEvent (source, at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &knob->knob, &knob->knob, now,
                                 { 69.0f, 60.0f }, now, 1, true);
    };

    // A 20-pixel upward drag with the left button held begins one gesture on the parameter.
    knob->knob.mouseDown (event ({ 69.0f, 60.0f }, juce::ModifierKeys::leftButtonModifier));
    knob->knob.mouseDrag (event ({ 69.0f, 40.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 0);

    // The next drag event comes without the button: the drag and the host gesture end.
    knob->knob.mouseDrag (event ({ 69.0f, 20.0f }, juce::ModifierKeys()));
    EXPECT_EQ (gestures.ends, 1);

    // Removed while the parameter still exists, since the counter is destroyed before the bench.
    bench.host.tree.getParameter ("gain")->removeListener (&gestures);
}

} // namespace
} // namespace vantorel
