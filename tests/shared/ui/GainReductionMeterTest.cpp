/*
 * Checks the gain-reduction meter's static helpers without drawing anything. layout splits a meter
 * of a given width and height into rectangles for the input and output areas, a caption, a panel
 * with its inner area and readout, and the bar's geometry. readoutText and fillWidth turn a
 * reduction in dB into display text and a bar length. The exact rectangles are pinned at the
 * editor's size, narrow or empty sizes must give no bar and no negative heights, and out-of-range
 * or NaN reductions must clamp.
 */
#include "shared/ui/GainReductionMeter.h"

#include <gtest/gtest.h>

namespace vantorel
{
namespace
{
using Rect = juce::Rectangle<int>;

TEST (GainReductionMeter, LayoutAtTheEditorsMeterSize)
{
    const auto a = GainReductionMeter::layout (224, 308);
    EXPECT_EQ (a.in, Rect (6, 6, 212, 117));
    EXPECT_EQ (a.out, Rect (6, 131, 212, 118));
    EXPECT_EQ (a.caption, Rect (6, 255, 212, 13));
    EXPECT_EQ (a.panel, Rect (6, 268, 212, 34));
    EXPECT_EQ (a.inner, Rect (15, 273, 194, 24));
    EXPECT_EQ (a.readout, Rect (159, 273, 50, 24));
    EXPECT_EQ (a.barWidth, 136);
    EXPECT_FLOAT_EQ (a.barY, 275.0f);
    EXPECT_EQ (a.labelY, 288);
    EXPECT_EQ (a.labelHeight, 9);
}

TEST (GainReductionMeter, ANarrowMeterGivesTheReadoutEverythingAndTheBarNothing)
{
    // 79 pixels is already too narrow for any bar, and 0 x 0 checks that nothing goes negative
    // when there is no room at all.
    for (const auto& [w, h] : { std::pair { 79, 308 }, std::pair { 20, 308 }, std::pair { 0, 0 } })
    {
        const auto a = GainReductionMeter::layout (w, h);
        EXPECT_EQ (a.readout.getWidth(), a.inner.getWidth()) << w;
        EXPECT_EQ (a.barWidth, 0) << w;
        EXPECT_GE (a.in.getHeight(), 0) << w << " x " << h;
        EXPECT_GE (a.out.getHeight(), 0) << w << " x " << h;
    }
}

TEST (GainReductionMeter, ReadoutAndFill)
{
    struct Case
    {
        float grDb;
        const char* text;
        float fill; // on a 136-pixel bar
    };

    // The fills fit a 20 dB full scale: 10 dB gives 136 * 10 / 20 = 68 and 3.26 dB gives 22.168,
    // so 25 dB clamps to 136. Negative input reads as 0.0 with no fill, never as a positive
    // reading.
    const Case cases[] = {
        { 0.0f, "0.0 dB", 0.0f },
        { 0.04f, "0.0 dB", 0.272f }, // too thin to draw (below half a pixel)
        { 3.26f, "-3.3 dB", 22.168f },
        { 10.0f, "-10.0 dB", 68.0f },
        { 25.0f, "-25.0 dB", 136.0f }, // beyond the scale: the whole bar
        { -1.0f, "0.0 dB", 0.0f },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (GainReductionMeter::readoutText (c.grDb), c.text) << c.grDb;
        EXPECT_NEAR (GainReductionMeter::fillWidth (c.grDb, 136), c.fill, 1.0e-3) << c.grDb;
    }

    // NaN must give an empty bar rather than carry NaN into the drawing.
    EXPECT_EQ (GainReductionMeter::fillWidth (std::numeric_limits<float>::quiet_NaN(), 136), 0.0f);
}

} // namespace
} // namespace vantorel
