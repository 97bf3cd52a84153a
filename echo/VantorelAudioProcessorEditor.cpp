#include "VantorelAudioProcessorEditor.h"

#include "VantorelAudioProcessor.h"

#include "../shared/ui/AboutText.h"

namespace vantorel::echo
{
namespace
{
using tape::ui::ValueFmt;

ProductEditorLook echoLook()
{
    ProductEditorLook look;
    look.productWord = "Echo";
    look.width = VantorelAudioProcessorEditor::editorWidth;
    look.height = VantorelAudioProcessorEditor::editorHeight;
    look.gridColumns = VantorelAudioProcessorEditor::gridColumns;
    look.inputKnob = { "input", "INPUT GAIN", ValueFmt::signedDb };
    look.outputKnob = { "output", "OUTPUT", ValueFmt::signedDb };
    look.gridKnobs = {
        { "echotime", "ECHO TIME", ValueFmt::ms },
        { "echosync", "SYNC", ValueFmt::none },
        { "echofeedback", "FEEDBACK", ValueFmt::fractionPercent },
        { "echomix", "MIX", ValueFmt::fractionPercent },
        { "echocharacter", "CHARACTER", ValueFmt::none },
        { "echodrive", "RECORD DRIVE", ValueFmt::fractionPercent },
        { "echotone", "TONE", ValueFmt::signedPercent },
        { "echowow", "DETUNE", ValueFmt::fractionPercent },
        { "echowowrate", "DETUNE SPEED", ValueFmt::rateAsPeriod },
        { "echocomp", "TAPE COMP", ValueFmt::none },
        { "echoduck", "DUCKING", ValueFmt::fractionPercent },
        { "echoheads", "HEADS", ValueFmt::none },
    };
    // This file is compiled with every build of the Echo from scratch; its stamp says when.
    look.buildStamp = makeBuildStamp (__DATE__, __TIME__);
    return look;
}
} // namespace

VantorelAudioProcessorEditor::VantorelAudioProcessorEditor (VantorelAudioProcessor& p)
    : ProductEditor (p, echoLook(), std::make_unique<LevelMeter> (p.getMeterFeed())),
      echoTimeKnob (findGridKnob ("echotime")),
      syncParameter (p.getParameterTree().getParameter ("echosync"))
{
    // The time knob keeps its enabled look until the first tick.
}

void VantorelAudioProcessorEditor::productTick()
{
    if (echoTimeKnob == nullptr || syncParameter == nullptr)
        return;

    // "Free" is the first choice: only then does the time knob set the echo time.
    const auto syncIndex = (int) syncParameter->convertFrom0to1 (syncParameter->getValue());
    const auto enabled = syncIndex == 0;

    if (echoTimeKnob->knob.isEnabled() == enabled)
        return;

    echoTimeKnob->knob.setEnabled (enabled);
    const auto alpha = enabled ? 1.0f : greyedAlpha;
    echoTimeKnob->knob.setAlpha (alpha);
    echoTimeKnob->caption.setAlpha (alpha);
}

} // namespace vantorel::echo
