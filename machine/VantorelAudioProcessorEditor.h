#pragma once

#include "../shared/ui/ProductEditor.h"

namespace vantorel::machine
{

class VantorelAudioProcessor;

/** The Machine's editor: the shared product editor at a fixed 700 x 612 with a centred
    3 x 2 tone grid, plus what only the Machine has: the "Open Studio" button and a third
    "Quality" item that opens the Studio page, both shown only while the service state
    enables the Studio. */
class VantorelAudioProcessorEditor final : public ProductEditor
{
public:
    explicit VantorelAudioProcessorEditor (VantorelAudioProcessor&);

    /** The item ids of the "Quality" selector. */
    enum QualityItem
    {
        qualityLow = 1,
        qualityMedium = 2,
        qualityOpenStudio = 3
    };

private:
    void productTick() override;
    void layoutProductControls (const EditorFrameLayout&) override;
    int headerControlsX() const override { return openStudioButton.getX(); }
    void onQualityChanged() override;

    void applyStudioEnabled (bool enabled);
    void openStudioPage();

    VantorelAudioProcessor& machine;
    juce::TextButton openStudioButton;
    bool lastStudioEnabled = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelAudioProcessorEditor)
};

} // namespace vantorel::machine
