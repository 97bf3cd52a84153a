/*
 * Runs the input and output VU meters from a timer. Each tick drains the shared MeterFeed once,
 * advances the input, output and gain-reduction ballistics from that one reading, and then
 * repaints. Subclasses reuse tick and paintPanel and read the ballistics through the accessors.
 * meterRows gives the padded height split into two meters and a gap, which both area functions
 * use.
 */
#include "LevelMeter.h"

#include "Palette.h"
#include "VuMeterDrawing.h"

namespace vantorel
{
namespace
{
constexpr float panelCorner = 8.0f;
constexpr float outlineCorner = 7.6f;
const juce::Colour meterPanelOutline { 0x14ffffff };
constexpr int meterPadding = 6;
constexpr int meterRowGap = 8;

struct MeterRows
{
    int inH, gap, outH, meterW;
};

MeterRows meterRows (int w, int h)
{
    const auto c = juce::jmax (h - 2 * meterPadding, 0);
    // Example, h = 300: c = 288, giving in 140, gap 8 and out 140. An odd leftover goes to the
    // output row.
    const auto inH = juce::jmin ((c - meterRowGap) / 2, c);
    const auto gap = juce::jmin (c - inH, meterRowGap);
    return { inH, gap, c - inH - gap, juce::jmax (w - 2 * meterPadding, 0) };
}
} // namespace

LevelMeter::LevelMeter (MeterFeed& feedToShow) : feed (feedToShow)
{
    discardStaleMeterFeed (feed);
    // Clicks pass through both the meter and its children.
    setInterceptsMouseClicks (false, false);
    startTimer (meterTickMs);
}

LevelMeter::~LevelMeter()
{
    // Stopping here, before the members are destroyed, keeps a tick from reaching ballistics that
    // no longer exist.
    stopTimer();
}

juce::Rectangle<int> LevelMeter::inputMeterArea (int width, int height)
{
    const auto rows = meterRows (width, height);
    return { meterPadding, meterPadding, rows.meterW, rows.inH };
}

juce::Rectangle<int> LevelMeter::outputMeterArea (int width, int height)
{
    const auto rows = meterRows (width, height);
    return { meterPadding, meterPadding + rows.inH + rows.gap, rows.meterW, rows.outH };
}

void LevelMeter::tick()
{
    // One drain per tick; all three ballistics step from the same reading.
    const auto reading = drainMeterFeed (feed);
    in.update (reading.inRms, reading.inPeak);
    out.update (reading.outRms, reading.outPeak);
    gr.update (reading.gainReduction);
}

void LevelMeter::timerCallback()
{
    tick();
    // The repaint follows tick, so the paint shows the values just advanced.
    repaint();
}

void LevelMeter::paintPanel (juce::Graphics& g) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, panelCorner);
    g.setColour (meterPanelOutline);
    // The half-pixel inset and the shrunk size keep the 1 px outline inside the component's
    // bounds.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), outlineCorner, 1.0f);
}

void LevelMeter::paint (juce::Graphics& g)
{
    paintPanel (g);
    drawVuMeter (g, in.clip, "IN", inputMeterArea (getWidth(), getHeight()).toFloat(), levelToVu (in.level));
    drawVuMeter (g, out.clip, "OUT", outputMeterArea (getWidth(), getHeight()).toFloat(), levelToVu (out.level));
}

} // namespace vantorel
