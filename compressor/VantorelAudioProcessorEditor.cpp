/*
 * Builds the Compressor's editor on the shared ProductEditor. A look supplies the window size,
 * grid columns, input and output knobs, the nine grid knobs with their value formats, and a build
 * stamp. A gain-reduction meter reads the processor's meter feed.
 */
#include "VantorelAudioProcessorEditor.h"

#include "VantorelAudioProcessor.h"

#include "../shared/ui/AboutText.h"
#include "../shared/ui/GainReductionMeter.h"

namespace vantorel::compressor
{
namespace
{
using tape::ui::ValueFmt;

ProductEditorLook compressorLook()
{
    ProductEditorLook look;
    look.productWord = "Compressor";
    look.width = VantorelAudioProcessorEditor::editorWidth;
    look.height = VantorelAudioProcessorEditor::editorHeight;
    look.gridColumns = VantorelAudioProcessorEditor::gridColumns;
    look.inputKnob = { "input", "INPUT GAIN", ValueFmt::signedDb };
    look.outputKnob = { "output", "OUTPUT", ValueFmt::signedDb };
    // These strings repeat paramIds' values (for example, "compresp" is paramIds::response), so a
    // renamed ID must change in both places.
    look.gridKnobs = {
        { "comppreamp", "PREAMP", ValueFmt::none },
        { "compdrive", "TAPE DRIVE", ValueFmt::percent },
        { "comppeak", "PEAK REDUCTION", ValueFmt::percent },
        { "compratio", "RATIO", ValueFmt::ratio },
        { "compresp", "RESPONSE", ValueFmt::none },
        { "compfocus", "FOCUS", ValueFmt::none },
        { "comptape", "TAPE", ValueFmt::none },
        { "compair", "AIR / TONE", ValueFmt::none },
        { "compmix", "MIX", ValueFmt::percent },
    };
    // This file is compiled with every build of the Compressor from scratch; its stamp says when.
    look.buildStamp = makeBuildStamp (__DATE__, __TIME__);
    return look;
}
} // namespace

// compressorLook builds the look on every construction, so each editor gets its own copy.
VantorelAudioProcessorEditor::VantorelAudioProcessorEditor (VantorelAudioProcessor& p)
    : ProductEditor (p, compressorLook(), std::make_unique<GainReductionMeter> (p.getMeterFeed()))
{
}

} // namespace vantorel::compressor
