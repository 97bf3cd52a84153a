#pragma once

#include "CallToAction.h"
#include "CaptionedKnob.h"
#include "EditorFrameLayout.h"
#include "LevelMeter.h"
#include "LinkButton.h"
#include "ModalDialog.h"
#include "QualitySelector.h"
#include "TapeLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace vantorel
{

class ProductProcessor;

/** What sets one product's editor apart from another's. */
struct ProductEditorLook
{
    const char* productWord = "";  ///< shown in the header
    int width = 0, height = 0;     ///< the fixed editor size
    int gridColumns = 0;           ///< the tone grid has three rows of this many knobs
    KnobSpec inputKnob {}, outputKnob {};
    std::vector<KnobSpec> gridKnobs; ///< row-major; at most gridColumns * 3
    juce::String buildStamp;       ///< shown in the About box

    /** The "Quality" items, ids from 1; the first realQualityChoices stand for the
        oversampling choices, any further item is the product's own (onQualityChanged). */
    juce::StringArray qualityItems { "Low", "Medium", "High" };
    int realQualityChoices = 3;

    /** Places the grid cells; null: layoutProductGrid with gridColumns. */
    std::function<std::vector<KnobCell> (const EditorFrameLayout&)> layoutGrid;
};

/** A product's editor: a fixed panel with the header controls, the tone grid, the meter
    column and the footer link. Message thread only. It reads the processor through its
    parameters, meter feed and service state, and writes only parameters.

    By default its "Quality" selector offers "Low", "Medium" and "High" for three oversampling
    choices, and the Studio flag of the service state is never read; a product adds its own
    controls and service steps through the hooks below. A 250 ms timer applies the
    call-to-action, keeps "Quality" in step with "oversample", offers the news and update
    dialogs at most once each, then runs the product's own tick. Its dialogs (news, update,
    About) open one at a time: a dialog waits while another modal window is up. */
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

    /** Places the product's own controls; resized calls it last. */
    virtual void layoutProductControls (const EditorFrameLayout&) {}

    /** The x of the leftmost header control (the header's product word stays left of it). */
    virtual int headerControlsX() const { return qualityLabel.getX(); }

    /** The user chose a "Quality" item: a real choice is written to "oversample". */
    virtual void onQualityChanged();

    ProductProcessor& processor;
    juce::ComboBox qualityBox;
    QualitySync qualitySync;

private:
    void timerCallback() override;

    void renderBackground();
    void layoutLinkButton();
    void openCtaLink();

    void maybeShowNews();
    void maybeShowUpdate();
    void showAboutBox();

    const ProductEditorLook look;
    TapeLookAndFeel tapeLookAndFeel;

    std::unique_ptr<CaptionedKnob> inputKnob, outputKnob;
    std::array<std::unique_ptr<CaptionedKnob>, 12> gridKnobs;

    juce::Label qualityLabel;
    juce::TextButton bypassButton, levelMatchButton;
    std::unique_ptr<LevelMeter> levelMeter;
    juce::Image backgroundImage;
    LinkButton ctaLink { "link" };
    juce::TextButton aboutButton;
    juce::Rectangle<int> footerArea;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment, levelMatchAttachment;

    bool newsShown = false;
    bool updateShown = false;

    CallToAction callToAction;
    juce::TooltipWindow tooltipWindow { this }; // tooltips ("About") show only with one

    // The news, update and About dialogs still open; closed first when the editor goes.
    DialogKeeper openDialogs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductEditor)
};

} // namespace vantorel
