#pragma once

#include "../shared/ui/ProductEditor.h"

namespace vantorel::echo
{

class VantorelAudioProcessor;

/** The Echo's editor: a fixed 940 x 612 panel with a 4 x 3 tone grid. While the echo follows
    the tempo ("SYNC" is not "Free") the "ECHO TIME" knob is greyed and does not move; its value
    is kept. */
class VantorelAudioProcessorEditor final : public ProductEditor
{
public:
    explicit VantorelAudioProcessorEditor (VantorelAudioProcessor&);

    static constexpr int editorWidth = 940;
    static constexpr int editorHeight = 612;
    static constexpr int gridColumns = 4;
    static constexpr float greyedAlpha = 0.4f;

private:
    void productTick() override;

    CaptionedKnob* echoTimeKnob = nullptr;
    juce::RangedAudioParameter* syncParameter = nullptr;
};

} // namespace vantorel::echo
