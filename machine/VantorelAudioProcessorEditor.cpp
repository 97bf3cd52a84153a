#include "VantorelAudioProcessorEditor.h"

#include "MachineBuildStamp.h"
#include "MachineEditorLayout.h"
#include "MachineKnobTable.h"
#include "StudioLink.h"
#include "VantorelAudioProcessor.h"

#include "../shared/ui/AboutBox.h"
#include "../shared/ui/EditorBackground.h"
#include "../shared/ui/EditorToggles.h"
#include "../shared/ui/NewsDialog.h"
#include "../shared/ui/Palette.h"
#include "../shared/ui/UpdateDialog.h"
#include "../shared/ui/WebLinkOpener.h"

namespace vantorel::machine
{
namespace
{
constexpr int timerIntervalMs = 250;
constexpr int oversamplingChoices = 2; // "Low" (4x) and "Medium" (8x); the third item opens the Studio
} // namespace

VantorelAudioProcessorEditor::VantorelAudioProcessorEditor (VantorelAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      levelMeter (p.getMeterFeed()),
      qualitySync (qualityBox, p.getParameterTree(), oversamplingChoices),
      callToAction (ctaLink)
{
    // Component ids name each control by what it drives.
    qualityBox.setComponentID ("oversample");
    bypassButton.setComponentID ("intbypass");
    levelMatchButton.setComponentID ("levelmatch");
    levelMeter.setComponentID ("meters");
    ctaLink.setComponentID ("cta");
    aboutButton.setComponentID ("about");
    openStudioButton.setComponentID ("studio");

    ctaLink.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setLookAndFeel (&tapeLookAndFeel);

    auto& tree = audioProcessor.getParameterTree();
    inputKnob = makeKnob (*this, tree, inputKnobSpec);
    outputKnob = makeKnob (*this, tree, outputKnobSpec);

    for (size_t i = 0; i < gridKnobSpecs.size(); ++i)
        gridKnobs[i] = makeKnob (*this, tree, gridKnobSpecs[i]);

    qualityLabel.setText ("Quality", juce::dontSendNotification);
    qualityLabel.setJustificationType (juce::Justification::centredRight);
    qualityLabel.setColour (juce::Label::textColourId, Palette::textDim);
    addAndMakeVisible (qualityLabel);

    qualityBox.addItem ("Low", qualityLow);
    qualityBox.addItem ("Medium", qualityMedium);
    qualityBox.addItem ("High (Open Studio)", qualityOpenStudio);
    qualityBox.setJustificationType (juce::Justification::centredLeft);
    qualityBox.onChange = [this] { onQualityChanged(); };
    addAndMakeVisible (qualityBox);
    qualitySync.follow();

    addAndMakeVisible (levelMeter);

    ctaLink.setButtonText (juce::String::fromUTF8 ("Try Vantorel Studio \xe2\x80\x94 the full hi-res version"));
    ctaLink.onClick = [this] { openCtaLink(); };
    addChildComponent (ctaLink);

    aboutButton.setButtonText ("?");
    aboutButton.setTooltip ("About");
    aboutButton.setColour (juce::TextButton::buttonColourId, Palette::panel);
    aboutButton.setColour (juce::TextButton::textColourOffId, Palette::textDim);
    aboutButton.onClick = [this] { showAboutBox(); };
    addAndMakeVisible (aboutButton);

    openStudioButton.setButtonText ("Open Studio");
    openStudioButton.setColour (juce::TextButton::buttonColourId, Palette::panel);
    openStudioButton.setColour (juce::TextButton::textColourOffId, Palette::accent);
    openStudioButton.onClick = [this] { openStudioPage(); };
    addAndMakeVisible (openStudioButton);

    styleToggle (bypassButton, "Bypass");
    addAndMakeVisible (bypassButton);
    styleToggle (levelMatchButton, "Level Match");
    addAndMakeVisible (levelMatchButton);

    // The editor's "Bypass" drives the effect's own bypass, not the host's.
    bypassAttachment = attachButton (tree, "intbypass", bypassButton);
    levelMatchAttachment = attachButton (tree, "levelmatch", levelMatchButton);

    startTimer (timerIntervalMs);
    setSize (editorWidth, editorHeight);
}

VantorelAudioProcessorEditor::~VantorelAudioProcessorEditor()
{
    // First, while the processor is surely alive: an answer already given takes effect, then
    // the windows go, so no dialog outlives the editor or reaches a processor that is gone.
    openDialogs.closeAll();
    stopTimer();
    setLookAndFeel (nullptr);
}

void VantorelAudioProcessorEditor::renderBackground()
{
    if (auto image = renderEditorBackground (getWidth(), getHeight()); image.isValid())
        backgroundImage = std::move (image);
}

void VantorelAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (backgroundImage.isValid())
        g.drawImageAt (backgroundImage, 0, 0);
    else
        g.fillAll (Palette::background);

    paintEditorHeader (g, getWidth(), getHeight(), "Machine", openStudioButton.getX());
}

void VantorelAudioProcessorEditor::resized()
{
    renderBackground();

    const auto frame = layoutEditorFrame (getWidth(), getHeight());
    aboutButton.setBounds (frame.aboutButton);
    bypassButton.setBounds (frame.bypassButton);
    qualityBox.setBounds (frame.qualityBox);
    qualityLabel.setBounds (frame.qualityLabel);
    openStudioButton.setBounds (frame.studioButton);

    footerArea = frame.footerArea;
    layoutLinkButton();

    levelMeter.setBounds (frame.levelMeter);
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

    const auto cells = layoutMachineGrid (frame);

    for (size_t i = 0; i < cells.size(); ++i)
        place (gridKnobs[i], cells[i]);
}

void VantorelAudioProcessorEditor::layoutLinkButton()
{
    vantorel::layoutLinkButton (ctaLink, footerArea);
}

void VantorelAudioProcessorEditor::applyStudioEnabled (bool enabled)
{
    lastStudioEnabled = enabled;
    openStudioButton.setVisible (enabled);
    // Without the Studio its Quality item would open nothing useful.
    qualityBox.setItemEnabled (qualityOpenStudio, enabled);
}

void VantorelAudioProcessorEditor::timerCallback()
{
    const auto state = audioProcessor.getOnlineServices().getServiceState();

    if (callToAction.apply (state))
        layoutLinkButton();

    if (state.studioEnabled != lastStudioEnabled)
        applyStudioEnabled (state.studioEnabled);

    qualitySync.follow();

    if (! newsShown)
        maybeShowNews();

    if (! updateShown)
        maybeShowUpdate();
}

void VantorelAudioProcessorEditor::onQualityChanged()
{
    const auto id = qualityBox.getSelectedId();

    if (id == qualityOpenStudio)
    {
        // Choosing the Studio item opens its page and never changes the oversampling.
        openStudioPage();
        qualitySync.reselectCurrent();
        return;
    }

    qualitySync.writeSelected (id);
}

void VantorelAudioProcessorEditor::openCtaLink()
{
    callToAction.open (audioProcessor.getOnlineServices().getSiteRoot());
}

void VantorelAudioProcessorEditor::maybeShowNews()
{
    newsShown = showPendingNews (audioProcessor.getOnlineServices(), *this, openDialogs);
}

void VantorelAudioProcessorEditor::maybeShowUpdate()
{
    updateShown = showOfferedUpdate (audioProcessor.getOnlineServices(), *this, openDialogs);
}

void VantorelAudioProcessorEditor::showAboutBox()
{
    vantorel::showAboutBox (audioProcessor.getOnlineServices(), machineBuildStamp(), *this, openDialogs);
}

void VantorelAudioProcessorEditor::openStudioPage()
{
    openWebLink (buildStudioUrl (audioProcessor));
}

} // namespace vantorel::machine
