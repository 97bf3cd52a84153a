#pragma once

#include "MeterBallistics.h"
#include "MeterFeed.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantorel
{

/** The input and output VU meters of an editor. Drains the processor's MeterFeed every 16 ms
    on the message thread and repaints; ignores the mouse. What piled up in the feed before
    the meter existed is thrown away, so a new editor starts from silence.

    This paint shows the two VU meters; a product with a gain-reduction meter derives and
    paints the same ballistics its own way. */
class LevelMeter : public juce::Component,
                   private juce::Timer
{
public:
    explicit LevelMeter (MeterFeed& feed);
    ~LevelMeter() override;

    void paint (juce::Graphics&) override;

    const MeterChannel& input() const noexcept { return in; }
    const MeterChannel& output() const noexcept { return out; }
    const GainReductionBallistics& gainReduction() const noexcept { return gr; }

    /** The meter areas of the two VU meters inside a meter of this size. */
    static juce::Rectangle<int> inputMeterArea (int width, int height);
    static juce::Rectangle<int> outputMeterArea (int width, int height);

protected:
    /** The panel behind the meters: fill and outline. */
    void paintPanel (juce::Graphics&) const;

    /** Drains the feed once and advances the ballistics (what each timer tick does). */
    void tick();

private:
    void timerCallback() override;

    MeterFeed& feed;
    MeterChannel in, out;
    GainReductionBallistics gr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

} // namespace vantorel
