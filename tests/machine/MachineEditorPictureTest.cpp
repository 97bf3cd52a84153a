// The Machine's editor rendered into an image (no window needed), checked at chosen pixels.

#include "machine/MachineEditorLayout.h"
#include "machine/VantorelAudioProcessor.h"
#include "shared/ui/AnalogKnob.h"
#include "shared/ui/Palette.h"
#include "shared/ui/TapeLookAndFeel.h"

#include "../shared/ui/KitTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantorel::machine
{
namespace
{
// The members are initialised in declaration order. The processor must exist before createEditor,
// and the editor before the snapshot, so reordering these fields would use an unbuilt object.
struct Rendered
{
    VantorelAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditor() };
    // Including children and using scale 1.0 makes image pixels match editor coordinates one to
    // one, so layout rectangles can address pixels directly.
    juce::Image image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    juce::Colour at (juce::Point<int> p) const { return image.getPixelAt (p.x, p.y); }
};

TEST (MachineEditorPicture, PaletteColoursWhereTheLayoutPutsThem)
{
    const Rendered r;
    // These two checks are what justify using layoutEditorFrame's rectangles as pixel positions in
    // the image.
    ASSERT_EQ (r.image.getWidth(), editorWidth);
    ASSERT_EQ (r.image.getHeight(), editorHeight);
    const auto frame = layoutEditorFrame (editorWidth, editorHeight);

    struct Case
    {
        const char* what;
        juce::Point<int> at;
        juce::Colour colour;
        // The tolerance is passed to closeColour. It is larger where the painting adds shading, up
        // to 24 on the header line.
        int tolerance;
    };

    const auto box = frame.qualityBox;
    // The sample points are offsets inside the quality box: 30 px in from its right edge for the
    // fill, and 14 px in at its vertical centre for the arrow.
    const Case cases[] = {
        { "quality box fill", { box.getRight() - 30, box.getY() + 5 }, Palette::panel, 2 },
        { "quality arrow", { box.getRight() - 14, box.getCentreY() - 1 }, Palette::accent, 2 },
        { "meter panel", { frame.levelMeter.getX() + 3, frame.levelMeter.getCentreY() }, Palette::panel, 2 },
        { "meter face", { frame.levelMeter.getX() + 40, frame.levelMeter.getY() + 30 }, juce::Colour (0xfff3e7c2), 14 },
        { "header accent line", { 5, 53 }, juce::Colour (0xff8f682f), 24 },
        { "background", { 30, 300 }, juce::Colour (0xff19191d), 10 }, // the mid gradient, lifted by texture and sheen
    };

    for (const auto& c : cases)
        EXPECT_TRUE (vantorel::test::closeColour (r.at (c.at), c.colour, c.tolerance))
            << c.what << " at " << c.at.toString() << ": " << r.at (c.at).toDisplayString (true) << " instead of "
            << c.colour.toDisplayString (true);
}

TEST (MachineEditorPicture, KnobArcsShowEachParametersPosition)
{
    Rendered r;
    auto& tree = r.processor.getParameterTree();
    // The arc sweeps 1.5π, which is 270 degrees.
    const auto span = 1.5f * juce::MathConstants<float>::pi;

    for (const auto* id : { "preamp", "speed", "character", "input" })
    {
        auto* knob = dynamic_cast<AnalogKnob*> (r.editor->findChildWithID (id));
        ASSERT_NE (knob, nullptr) << id;
        const auto* param = tree.getParameter (id);
        // The knob's proportion along its range must match the parameter's normalised value, so
        // arc positions can be reasoned about in 0..1.
        const auto position = (float) knob->valueToProportionOfLength (knob->getValue());
        ASSERT_NEAR (position, param->getValue(), 1.0e-4) << id;

        // The arc is drawn in the knob's face, 3 pixels in and 2.5 short of its edge.
        const auto face = knob->getLookAndFeel().getSliderLayout (*knob).sliderBounds.translated (knob->getX(), knob->getY());
        // Shrinking the face by 3 px on each side gives the arc's box. For a 100 × 100 face, w6 is
        // 94, the centre is 50 px in, and the radius is 47 − 2.5 = 44.5.
        const auto w6 = face.getWidth() - 6, h6 = face.getHeight() - 6;
        const auto cx = (float) face.getX() + 3.0f + (float) w6 / 2.0f;
        const auto cy = (float) face.getY() + 3.0f + (float) h6 / 2.0f;
        const auto radius = (float) std::min (w6, h6) / 2.0f - 2.5f;
        const auto pixelAt = [&] (float fraction)
        {
            // The angle is measured clockwise from straight up, because x uses sin and y subtracts
            // cos. Fraction 0 gives 1.25π, lower left, and fraction 1 gives 2.75π, lower right.
            const auto a = 1.25f * juce::MathConstants<float>::pi + fraction * span;
            return r.at ({ (int) std::floor (cx + radius * std::sin (a)), (int) std::floor (cy - radius * std::cos (a)) });
        };

        // Accent up to the value, the track's grey beyond it.
        EXPECT_TRUE (vantorel::test::closeColour (pixelAt (position / 2.0f), Palette::accent, 12))
            << id << ": " << pixelAt (position / 2.0f).toDisplayString (true);
        // Each arc is sampled at two points. For position 0.4, the accent is checked at fraction
        // 0.2 and the track at 0.7, midway between the value and the end of the sweep.
        EXPECT_TRUE (vantorel::test::closeColour (pixelAt ((1.0f + position) / 2.0f), kitGreys::knobTrack, 12))
            << id << ": " << pixelAt ((1.0f + position) / 2.0f).toDisplayString (true);
    }
}

} // namespace
} // namespace vantorel::machine
