/*
 * Paints the LevelMeter's readings as two VU meters stacked over a gain-reduction bar. layout
 * divides the component with the bottom parts reserved first: the panel takes up to 34 px at the
 * bottom, its caption up to 13 px above it, then a gap, and the two VU meters split what is left.
 * paint draws the base panel and the meters, then the reduction panel with its readout, bar, hold
 * mark and scale. It takes the level and hold values from the inherited gain-reduction ballistics.
 */
#include "GainReductionMeter.h"

#include "KitFonts.h"
#include "Palette.h"
#include "VuMeterDrawing.h"

namespace vantorel
{
namespace
{
constexpr int padding = 6;
constexpr int grPanelHeight = 34;
constexpr int grCaptionHeight = 13;
constexpr int captionGap = 6;
constexpr int grMeterGap = 8;
constexpr int innerX = 15;          // panel x plus its inner margin
constexpr int innerMargin = 5;
constexpr int readoutWidth = 50;
constexpr int readoutGap = 8;       // kept free between the bar and the readout
constexpr int scaleRowHeight = 9;
constexpr int barHeight = 9;
constexpr float fullScaleDb = 20.0f;
constexpr float silentDb = 0.05f;   // below this the readout shows no reduction
constexpr float holdVisibleDb = 0.1f;
constexpr float thinnestFill = 0.5f;

const juce::Colour panelTop { 0xff0f0f13 };
const juce::Colour panelBottom { 0xff15151a };
const juce::Colour panelOutline { 0xff2a2a30 };
const juce::Colour trackFill { 0xff232327 };
const juce::Colour trackOutline { 0x66000000 };
const juce::Colour deepFill { 0xffc85a2a };
} // namespace

GainReductionMeter::Areas GainReductionMeter::layout (int w, int h)
{
    Areas a;
    // Example, h = 300: c = 288, so the panel is 34 px at y 260 and the caption 13 px at y 247.
    // The 6 px gap leaves 235, which splits into in 113, gap 8 and out 114.
    auto c = juce::jmax (h - 2 * padding, 0);
    const auto grH = juce::jmin (c, grPanelHeight);
    const auto grY = padding + c - grH;
    c -= grH;
    const auto capH = juce::jmin (c, grCaptionHeight);
    const auto capY = padding + c - capH;
    c -= capH;
    c -= juce::jmin (c, captionGap);

    // Clamped at zero: a meter with no room left for the VU meters gives them no negative size.
    const auto inH = juce::jmax (0, juce::jmin ((c - grMeterGap) / 2, c));
    const auto gap = juce::jmin (c - inH, grMeterGap);
    const auto outH = c - inH - gap;
    const auto meterW = juce::jmax (w - 2 * padding, 0);

    a.in = { padding, padding, meterW, inH };
    a.out = { padding, padding + inH + gap, meterW, outH };
    a.caption = { padding, capY, meterW, capH };
    a.panel = { padding, grY, meterW, grH };

    const auto iw = juce::jmax (meterW - 18, 0);
    const auto ih = juce::jmax (grH - 2 * innerMargin, 0);
    const auto iy = grY + innerMargin;
    a.inner = { innerX, iy, iw, ih };
    // The readout takes 50 px at the inner area's right end, or all of that area when it is
    // narrower. The bar gets the rest minus an 8 px gap.
    const auto rw = juce::jmin (readoutWidth, iw);
    a.readout = { innerX + iw - rw, iy, rw, ih };

    // Example, w = 224: meterW 212, iw 194, readout at x 159, bw 144, bar 136.
    const auto bw = iw - rw;
    a.barWidth = bw - juce::jmin (bw, readoutGap);
    a.labelHeight = juce::jmin (ih, scaleRowHeight);
    a.labelY = iy + ih - a.labelHeight;
    // The bar is centred in the height the scale row leaves, after reserving 2 px for the tick
    // marks drawn under the bar. With ih = 24, the labels take 9 px and s = 15 − 2 − 9 = 4, so
    // barY = iy + 2.
    auto s = ih - a.labelHeight;
    s -= juce::jmin (s, 2);
    s -= barHeight;
    a.barY = (float) iy + (float) s / 2.0f;
    return a;
}

juce::String GainReductionMeter::readoutText (float grDb)
{
    // Anything under 0.05 dB, negatives included, reads as no reduction. Other values are shown
    // negated with one decimal, so 3.31 gives "-3.3 dB".
    if (grDb < silentDb)
        return "0.0 dB";

    return "-" + juce::String ((double) grDb, 1) + " dB";
}

float GainReductionMeter::fillWidth (float grDb, int barWidth) noexcept
{
    // The !(f >= 0) test sends both negative and NaN values to an empty fill. Example: 5 dB on a
    // 136 px bar gives f = 0.25 and a width of 34. Anything over 20 dB fills the whole bar.
    const auto f = grDb / fullScaleDb;

    if (! (f >= 0.0f))
        return 0.0f;

    return f > 1.0f ? (float) barWidth : (float) barWidth * f;
}

void GainReductionMeter::paint (juce::Graphics& g)
{
    // The base panel goes first, and the meters and reduction panel are drawn over it.
    paintPanel (g);
    const auto a = layout (getWidth(), getHeight());
    drawVuMeter (g, input().clip, "IN", a.in.toFloat(), levelToVu (input().level));
    drawVuMeter (g, output().clip, "OUT", a.out.toFloat(), levelToVu (output().level));

    g.setFont (boldFont (9.0f));
    g.setColour (Palette::textDim);
    g.drawText ("GAIN REDUCTION", a.caption, juce::Justification::centred, true);

    const auto panel = a.panel.toFloat();
    const auto midX = panel.getCentreX();
    g.setGradientFill ({ panelTop, midX, panel.getY(), panelBottom, midX, panel.getBottom(), false });
    g.fillRoundedRectangle (panel, 6.0f);
    g.setColour (panelOutline);
    g.drawRoundedRectangle (panel.getX() + 0.6f, panel.getY() + 0.6f, juce::jmax (panel.getWidth() - 1.2f, 0.0f),
                            juce::jmax (panel.getHeight() - 1.2f, 0.0f), 5.6f, 1.0f);

    const auto grLevel = gainReduction().grLevel;
    const auto grHold = gainReduction().grHold;

    g.setFont (boldFont (9.5f));
    // The colour switches at the same 0.05 dB threshold that readoutText uses.
    g.setColour (grLevel > silentDb ? Palette::accent : Palette::textDim);
    g.drawText (readoutText (grLevel), a.readout, juce::Justification::centredRight, true);

    const auto barX = (float) innerX;
    const auto barW = (float) a.barWidth;
    g.setColour (trackFill);
    g.fillRoundedRectangle (barX, a.barY, barW, (float) barHeight, 3.0f);
    g.setColour (trackOutline);
    g.drawRoundedRectangle (barX - 0.5f, a.barY - 0.5f, juce::jmax (barW + 1.0f, 0.0f), (float) barHeight + 1.0f, 3.4f, 1.0f);

    // The fill grows leftward from the bar's right end, where 0 dB is. Widths of 0.5 px or less
    // are skipped. The gradient runs from a faint accent at the right end to deepFill at the
    // fill's left edge.
    if (const auto fw = fillWidth (grLevel, a.barWidth); fw > thinnestFill)
    {
        const auto fx = barX + barW - fw;
        g.setGradientFill ({ Palette::accent.withAlpha (0.15f), fx + fw, 0.0f, deepFill, fx, 0.0f, false });
        g.fillRoundedRectangle (fx, a.barY + 0.5f, fw, (float) barHeight - 1.0f, 2.6f);
    }

    // The hold mark is a thin white line at the hold value's position on the same right-to-left
    // scale. It is drawn only above 0.1 dB.
    if (grHold > holdVisibleDb)
    {
        const auto mx = barX + barW - fillWidth (grHold, a.barWidth);
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.fillRoundedRectangle (mx - 0.8f, a.barY - 1.0f, 1.6f, (float) barHeight + 2.0f, 0.8f);
    }

    g.setFont (regularFont (7.5f));

    // The ticks and labels use the fill's right-to-left mapping; on a 136 px bar, 10 dB lands 68
    // px left of the right end.
    for (const auto v : { 0, 5, 10, 15, 20 })
    {
        const auto x = barX + barW - ((float) v / fullScaleDb) * barW;
        g.setColour (Palette::textDim.withAlpha (0.4f));
        g.fillRect (x - 0.5f, a.barY + 10.0f, 1.0f, 2.0f);
        g.setColour (Palette::textDim.withAlpha (0.6f));
        g.drawText (juce::String (v), juce::Rectangle<float> (x - 10.0f, (float) a.labelY, 20.0f, (float) a.labelHeight),
                    juce::Justification::centred, true);
    }
}

} // namespace vantorel
