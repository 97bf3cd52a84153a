#pragma once

#include "CallToAction.h"
#include "CaptionedKnob.h"
#include "LevelMeter.h"
#include "LinkButton.h"
#include "ModalDialog.h"
#include "QualitySelector.h"
#include "TapeLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

namespace vantorel
{

class ProductProcessor;

/** What sets one oversampled product's editor apart from another's. */
struct ProductEditorLook
{
    const char* productWord;       ///< shown in the header
    int width, height;             ///< the fixed editor size
    int gridColumns;               ///< the tone grid has three rows of this many knobs
    KnobSpec inputKnob, outputKnob;
    std::vector<KnobSpec> gridKnobs; ///< row-major; at most gridColumns * 3
    juce::String buildStamp;       ///< shown in the About box
};

/** The editor of an oversampled product (the Compressor, the Echo): a fixed panel with the
    header controls, the tone grid, the meter column and the footer link. Message thread
    only. It reads the processor through its parameters, meter feed and service state, and
    writes only parameters.

    Its "Quality" selector offers "Low", "Medium" and "High" for the three oversampling
    choices; there is no Studio button and the Studio flag of the service state is never read.
    A 250 ms timer applies the call-to-action, keeps "Quality" in step with "oversample",
    offers the news and update dialogs at most once each, then runs the product's own tick. */
class ProductEditor : public juce::AudioProcessorEditor,
                      private juce::Timer
{
public:
    ProductEditor (ProductProcessor&, ProductEditorLook look, std::unique_ptr<LevelMeter> meter);
    ~ProductEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The item ids of the "Quality" selector. */
    enum QualityItem
    {
        qualityLow = 1,
        qualityMedium = 2,
        qualityHigh = 3
    };

protected:
    /** The grid knob bound to this parameter, or null. */
    CaptionedKnob* findGridKnob (const juce::String& paramId) const;

    /** The product's own step at the end of every timer tick. */
    virtual void productTick() {}

    ProductProcessor& processor;

private:
    void timerCallback() override;

    void renderBackground();
    void layoutLinkButton();
    void onQualityChanged();
    void openCtaLink();

    void maybeShowNews();
    void maybeShowUpdate();
    void showAboutBox();

    const ProductEditorLook look;
    TapeLookAndFeel tapeLookAndFeel;

    std::unique_ptr<CaptionedKnob> inputKnob, outputKnob;
    std::array<std::unique_ptr<CaptionedKnob>, 12> gridKnobs;

    juce::Label qualityLabel;
    juce::ComboBox qualityBox;
    juce::TextButton bypassButton, levelMatchButton;
    std::unique_ptr<LevelMeter> levelMeter;
    juce::Image backgroundImage;
    LinkButton ctaLink { "link" };
    juce::TextButton aboutButton;
    juce::Rectangle<int> footerArea;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment, levelMatchAttachment;

    bool newsShown = false;
    bool updateShown = false;

    QualitySync qualitySync;
    CallToAction callToAction;

    // The news, update and About dialogs still open; closed first when the editor goes.
    DialogKeeper openDialogs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductEditor)
};

} // namespace vantorel
