#pragma once

#include "../shared/ui/CallToAction.h"
#include "../shared/ui/CaptionedKnob.h"
#include "../shared/ui/LevelMeter.h"
#include "../shared/ui/LinkButton.h"
#include "../shared/ui/ModalDialog.h"
#include "../shared/ui/QualitySelector.h"
#include "../shared/ui/TapeLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace vantorel::machine
{

class VantorelAudioProcessor;

/** The Machine's editor: a fixed 700 x 612 panel with the header controls, the tone grid, the
    meter column and the footer link. Message thread only. It reads the processor through its
    parameters, meter feed and service-state copies, and writes only parameters.

    A 250 ms timer applies the service state (call-to-action, Studio), keeps "Quality" in step
    with "oversample" and offers the news and update dialogs at most once each. */
class VantorelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     private juce::Timer
{
public:
    explicit VantorelAudioProcessorEditor (VantorelAudioProcessor&);
    ~VantorelAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The item ids of the "Quality" selector. */
    enum QualityItem
    {
        qualityLow = 1,
        qualityMedium = 2,
        qualityOpenStudio = 3
    };

private:
    void timerCallback() override;

    void renderBackground();
    void layoutLinkButton();
    void onQualityChanged();
    void openCtaLink();
    void applyStudioEnabled (bool enabled);

    // Entry points of the dialogs and the Studio page.
    void maybeShowNews();
    void maybeShowUpdate();
    void showAboutBox();
    void openStudioPage();

    VantorelAudioProcessor& audioProcessor;
    TapeLookAndFeel tapeLookAndFeel;

    std::unique_ptr<CaptionedKnob> inputKnob, outputKnob;
    std::array<std::unique_ptr<CaptionedKnob>, 12> gridKnobs;

    juce::Label qualityLabel;
    juce::ComboBox qualityBox;
    juce::TextButton bypassButton, levelMatchButton;
    LevelMeter levelMeter;
    juce::Image backgroundImage;
    LinkButton ctaLink { "link" };
    juce::TextButton aboutButton, openStudioButton;
    juce::Rectangle<int> footerArea;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment, levelMatchAttachment;

    bool newsShown = false;
    bool updateShown = false;
    bool lastStudioEnabled = true;

    QualitySync qualitySync;
    CallToAction callToAction;
    juce::TooltipWindow tooltipWindow { this }; // tooltips ("About") show only with one

    // The news, update and About dialogs still open; closed first when the editor goes.
    DialogKeeper openDialogs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelAudioProcessorEditor)
};

} // namespace vantorel::machine
