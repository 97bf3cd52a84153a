/*
 * Sets up the shared product editor for the Machine and adds its Studio hooks. machineLook
 * supplies the size, knobs, grid layout and quality items. The constructor adds the Open Studio
 * button and lays the editor out again. productTick polls the service state and shows or hides
 * both Studio entry points, and the Quality selector's third item opens the Studio page instead of
 * changing the oversampling.
 */
#include "VantorelAudioProcessorEditor.h"

#include "MachineBuildStamp.h"
#include "MachineEditorLayout.h"
#include "MachineKnobTable.h"
#include "StudioLink.h"
#include "VantorelAudioProcessor.h"

#include "../shared/ui/Palette.h"
#include "../shared/ui/WebLinkOpener.h"

namespace vantorel::machine
{
namespace
{
// Built before the base class is constructed, so it reads only constants and the build stamp,
// never the processor.
ProductEditorLook machineLook()
{
    ProductEditorLook look;
    look.productWord = "Machine";
    look.gridColumns = 2;
    look.width = editorWidth;
    look.height = editorHeight;
    look.inputKnob = inputKnobSpec;
    look.outputKnob = outputKnobSpec;
    // The six grid specs are copied into the look in row-major order, matching the cells
    // layoutMachineGrid returns.
    look.gridKnobs = { gridKnobSpecs.begin(), gridKnobSpecs.end() };
    look.buildStamp = machineBuildStamp();

    // "Low" (4x) and "Medium" (8x); the third item opens the Studio.
    look.qualityItems = { "Low", "Medium", "High (Open Studio)" };
    // Only the first two items stand for oversampling rows; the third is caught in
    // onQualityChanged.
    look.realQualityChoices = 2;
    // The Machine layout returns a fixed array of six cells, which is copied into the vector the
    // look expects.
    look.layoutGrid = [] (const EditorFrameLayout& frame)
    {
        const auto cells = layoutMachineGrid (frame);
        return std::vector<KnobCell> (cells.begin(), cells.end());
    };
    return look;
}
} // namespace

VantorelAudioProcessorEditor::VantorelAudioProcessorEditor (VantorelAudioProcessor& p)
    : ProductEditor (p, machineLook(), std::make_unique<LevelMeter> (p.getMeterFeed())),
      machine (p)
{
    openStudioButton.setComponentID ("studio");
    openStudioButton.setButtonText ("Open Studio");
    openStudioButton.setColour (juce::TextButton::buttonColourId, Palette::panel);
    openStudioButton.setColour (juce::TextButton::textColourOffId, Palette::accent);
    // The button is a member, so this lambda cannot outlive the editor it captures.
    openStudioButton.onClick = [this] { openStudioPage(); };
    addAndMakeVisible (openStudioButton);

    // The shared editor laid itself out before this button existed.
    resized();
}

void VantorelAudioProcessorEditor::layoutProductControls (const EditorFrameLayout& frame)
{
    openStudioButton.setBounds (frame.studioButton);
}

void VantorelAudioProcessorEditor::applyStudioEnabled (bool enabled)
{
    // Remembered so productTick acts only on a change; it starts true, matching the button being
    // shown from the start.
    lastStudioEnabled = enabled;
    openStudioButton.setVisible (enabled);
    // Without the Studio its Quality item would open nothing useful.
    qualityBox.setItemEnabled (qualityOpenStudio, enabled);
}

void VantorelAudioProcessorEditor::productTick()
{
    // Read on every tick; the controls are touched only when studioEnabled differs from the last
    // value applied.
    const auto state = machine.getOnlineServices().getServiceState();

    if (state.studioEnabled != lastStudioEnabled)
        applyStudioEnabled (state.studioEnabled);
}

void VantorelAudioProcessorEditor::onQualityChanged()
{
    if (qualityBox.getSelectedId() == qualityOpenStudio)
    {
        // Choosing the Studio item opens its page and never changes the oversampling.
        openStudioPage();
        // Moves the selector off the Studio item, so it never stays showing "High (Open Studio)".
        qualitySync.reselectCurrent();
        return;
    }

    // Low and Medium go to the shared handler.
    ProductEditor::onQualityChanged();
}

void VantorelAudioProcessorEditor::openStudioPage()
{
    // The address uses the tone choices as they stand when this runs.
    openWebLink (buildStudioUrl (machine));
}

} // namespace vantorel::machine
