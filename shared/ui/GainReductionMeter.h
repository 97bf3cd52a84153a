#pragma once

#include "LevelMeter.h"

namespace vantorel
{

/** The LevelMeter with a gain-reduction bar under the two VU meters: a "GAIN REDUCTION"
    caption, then a bar filling from its right end (0 dB) toward its left end (20 dB) with a
    hold mark and a readout in dB. Same feed, ballistics and timer as the LevelMeter. */
class GainReductionMeter : public LevelMeter
{
public:
    using LevelMeter::LevelMeter;

    void paint (juce::Graphics&) override;

    /** Where the parts go inside a meter of this size. */
    struct Areas
    {
        juce::Rectangle<int> in, out, caption, panel, inner, readout;
        int barWidth = 0;
        float barY = 0.0f;
        int labelY = 0, labelHeight = 0;
    };

    static Areas layout (int width, int height);

    /** The readout of a gain reduction in dB ("0.0 dB" below 0.05 dB, else "-3.3 dB"). */
    static juce::String readoutText (float grDb);

    /** Width in pixels of the bar's fill (0 when too thin to draw) and the hold mark's x offset
        from the bar's right end, for a bar this wide. */
    static float fillWidth (float grDb, int barWidth) noexcept;
};

} // namespace vantorel
