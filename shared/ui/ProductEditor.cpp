/*
 * Builds a product's editor from a ProductEditorLook. The constructor makes the knobs from their
 * specs, fills the "Quality" box and ties it to "oversample" through QualitySync, attaches the
 * bypass and level-match toggles to parameters, starts the timer, and sets the size last. resized
 * re-renders the background and places every control from layoutEditorFrame, with the product's
 * hook placing its own controls last. The timer applies the call-to-action, re-syncs "Quality" and
 * offers the news and update dialogs. The destructor closes open dialogs before anything else is
 * torn down.
 */
#include "ProductEditor.h"

#include "AboutBox.h"
#include "EditorBackground.h"
#include "EditorFrameLayout.h"
#include "EditorToggles.h"
#include "NewsDialog.h"
#include "Palette.h"
#include "ProductGridLayout.h"
#include "UpdateDialog.h"

#include "../processor/ProductProcessor.h"

namespace vantorel
{
namespace
{
// 250 ms gives four ticks a second for the call-to-action, the quality sync and the dialog checks.
constexpr int timerIntervalMs = 250;
} // namespace

// Members start in declaration order. qualitySync reads lookToUse.realQualityChoices before look
// moves from it, and qualityBox and ctaLink exist before qualitySync and callToAction take
// references to them.
ProductEditor::ProductEditor (ProductProcessor& p, ProductEditorLook lookToUse, std::unique_ptr<LevelMeter> meter)
    : juce::AudioProcessorEditor (p),
      processor (p),
      qualitySync (qualityBox, p.getParameterTree(), lookToUse.realQualityChoices),
      look (std::move (lookToUse)),
      levelMeter (std::move (meter)),
      callToAction (ctaLink)
{
    // gridKnobs has 12 slots; in release builds the loops bound by both sizes skip any specs past
    // the twelfth.
    jassert (levelMeter != nullptr && look.gridKnobs.size() <= gridKnobs.size());

    // Component ids name each control by what it drives.
    qualityBox.setComponentID ("oversample");
    bypassButton.setComponentID ("intbypass");
    levelMatchButton.setComponentID ("levelmatch");
    levelMeter->setComponentID ("meters");
    ctaLink.setComponentID ("cta");
    aboutButton.setComponentID ("about");

    ctaLink.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The look and feel is set here and reset to null in the destructor before the tapeLookAndFeel
    // member is destroyed.
    setLookAndFeel (&tapeLookAndFeel);

    auto& tree = p.getParameterTree();
    inputKnob = makeKnob (*this, tree, look.inputKnob);
    outputKnob = makeKnob (*this, tree, look.outputKnob);

    for (size_t i = 0; i < look.gridKnobs.size() && i < gridKnobs.size(); ++i)
        gridKnobs[i] = makeKnob (*this, tree, look.gridKnobs[i]);

    qualityLabel.setText ("Quality", juce::dontSendNotification);
    qualityLabel.setJustificationType (juce::Justification::centredRight);
    qualityLabel.setColour (juce::Label::textColourId, Palette::textDim);
    addAndMakeVisible (qualityLabel);

    // Item ids start at 1 because a ComboBox treats id 0 as no selection; item i gets id i + 1.
    for (int i = 0; i < look.qualityItems.size(); ++i)
        qualityBox.addItem (look.qualityItems[i], i + 1);

    qualityBox.setJustificationType (juce::Justification::centredLeft);
    qualityBox.onChange = [this] { onQualityChanged(); };
    addAndMakeVisible (qualityBox);
    // follow sets the box without notification, so this first sync does not fire onChange and
    // write back to the parameter.
    qualitySync.follow();

    addAndMakeVisible (*levelMeter);

    ctaLink.setButtonText (juce::String::fromUTF8 ("Try Vantorel Studio \xe2\x80\x94 the full hi-res version"));
    ctaLink.onClick = [this] { openCtaLink(); };
    // The link is added without being made visible; the constructor itself never shows it.
    addChildComponent (ctaLink);

    aboutButton.setButtonText ("?");
    aboutButton.setTooltip ("About");
    aboutButton.setColour (juce::TextButton::buttonColourId, Palette::panel);
    aboutButton.setColour (juce::TextButton::textColourOffId, Palette::textDim);
    aboutButton.onClick = [this] { showAboutBox(); };
    addAndMakeVisible (aboutButton);

    styleToggle (bypassButton, "Bypass");
    addAndMakeVisible (bypassButton);
    styleToggle (levelMatchButton, "Level Match");
    addAndMakeVisible (levelMatchButton);

    // The editor's "Bypass" drives the effect's own bypass, not the host's.
    bypassAttachment = attachButton (tree, "intbypass", bypassButton);
    levelMatchAttachment = attachButton (tree, "levelmatch", levelMatchButton);

    startTimer (timerIntervalMs);
    // setSize comes last so that resized, which it triggers, finds every child and knob already
    // made.
    setSize (look.width, look.height);
}

ProductEditor::~ProductEditor()
{
    // First, while the processor is surely alive: an answer already given takes effect, then
    // the windows go, so no dialog outlives the editor or reaches a processor that is gone.
    openDialogs.closeAll();
    stopTimer();
    // The editor's look and feel must be cleared before tapeLookAndFeel is destroyed as a member.
    setLookAndFeel (nullptr);
}

CaptionedKnob* ProductEditor::findGridKnob (const juce::String& paramId) const
{
    // Specs and knobs are paired by index, so slot i holds the knob made from look.gridKnobs[i].
    for (size_t i = 0; i < look.gridKnobs.size() && i < gridKnobs.size(); ++i)
        if (gridKnobs[i] != nullptr && paramId == look.gridKnobs[i].paramId)
            return gridKnobs[i].get();

    return nullptr;
}

void ProductEditor::renderBackground()
{
    // A failed render leaves the previous image in place, and paint falls back to a flat fill when
    // no valid image exists yet.
    if (auto image = renderEditorBackground (getWidth(), getHeight()); image.isValid())
        backgroundImage = std::move (image);
}

void ProductEditor::paint (juce::Graphics& g)
{
    if (backgroundImage.isValid())
        g.drawImageAt (backgroundImage, 0, 0);
    else
        g.fillAll (Palette::background);

    // The header is drawn over the background; headerControlsX bounds the product word on the
    // right.
    paintEditorHeader (g, getWidth(), getHeight(), look.productWord, headerControlsX());
}

void ProductEditor::resized()
{
    // The background is rendered again at the new size on every resize.
    renderBackground();

    const auto frame = layoutEditorFrame (getWidth(), getHeight());
    aboutButton.setBounds (frame.aboutButton);
    bypassButton.setBounds (frame.bypassButton);
    qualityBox.setBounds (frame.qualityBox);
    qualityLabel.setBounds (frame.qualityLabel);

    // The footer area is kept so the timer can re-place the link later without a full layout.
    footerArea = frame.footerArea;
    layoutLinkButton();

    levelMeter->setBounds (frame.levelMeter);
    levelMatchButton.setBounds (frame.levelMatchButton);

    const auto place = [] (const std::unique_ptr<CaptionedKnob>& knob, const KnobCell& cell)
    {
        if (knob == nullptr)
            return;

        knob->caption.setBounds (cell.caption);
        knob->knob.setBounds (cell.knob);
    };

    place (inputKnob, frame.inputKnob);
    place (outputKnob, frame.outputKnob);

    // Only as many knobs are placed as there are both cells and slots; place skips empty slots.
    const auto cells = look.layoutGrid != nullptr ? look.layoutGrid (frame) : layoutProductGrid (frame, look.gridColumns);

    for (size_t i = 0; i < cells.size() && i < gridKnobs.size(); ++i)
        place (gridKnobs[i], cells[i]);

    // The product's controls are placed after the shared ones, so they can use or override the
    // same frame.
    layoutProductControls (frame);
}

void ProductEditor::layoutLinkButton()
{
    vantorel::layoutLinkButton (ctaLink, footerArea);
}

void ProductEditor::timerCallback()
{
    const auto state = processor.getOnlineServices().getServiceState();

    // The link is re-placed in the stored footer area only when apply reports a change.
    if (callToAction.apply (state))
        layoutLinkButton();

    qualitySync.follow();

    // One dialog at a time: the next waits for the first tick after the open one is answered.
    if (! newsShown && ! modalWindowIsUp())
        maybeShowNews();

    // modalWindowIsUp is tested again here, after the news step may have opened a dialog in this
    // same tick.
    if (! updateShown && ! modalWindowIsUp())
        maybeShowUpdate();

    // The product's own step always runs last, after the shared work of the tick.
    productTick();
}

void ProductEditor::onQualityChanged()
{
    // writeSelected ignores ids past the real choices, so a product's extra items leave
    // "oversample" unchanged.
    qualitySync.writeSelected (qualityBox.getSelectedId());
}

void ProductEditor::openCtaLink()
{
    callToAction.open (processor.getOnlineServices().getSiteRoot());
}

void ProductEditor::maybeShowNews()
{
    // newsShown stays false while showPendingNews returns false, so the news is tried again on
    // each later tick.
    newsShown = showPendingNews (processor.getOnlineServices(), *this, openDialogs);
}

void ProductEditor::maybeShowUpdate()
{
    updateShown = showOfferedUpdate (processor.getOnlineServices(), *this, openDialogs);
}

void ProductEditor::showAboutBox()
{
    // Asking for About while another modal window is up does nothing; the request is not queued.
    if (modalWindowIsUp())
        return;

    vantorel::showAboutBox (processor.getOnlineServices(), look.buildStamp, *this, openDialogs);
}

} // namespace vantorel
