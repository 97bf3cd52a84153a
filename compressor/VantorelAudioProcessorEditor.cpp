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
    return { "Compressor",
             VantorelAudioProcessorEditor::editorWidth,
             VantorelAudioProcessorEditor::editorHeight,
             VantorelAudioProcessorEditor::gridColumns,
             { "input", "INPUT GAIN", ValueFmt::signedDb },
             { "output", "OUTPUT", ValueFmt::signedDb },
             {
                 { "comppreamp", "PREAMP", ValueFmt::none },
                 { "compdrive", "TAPE DRIVE", ValueFmt::percent },
                 { "comppeak", "PEAK REDUCTION", ValueFmt::percent },
                 { "compratio", "RATIO", ValueFmt::ratio },
                 { "compresp", "RESPONSE", ValueFmt::none },
                 { "compfocus", "FOCUS", ValueFmt::none },
                 { "comptape", "TAPE", ValueFmt::none },
                 { "compair", "AIR / TONE", ValueFmt::none },
                 { "compmix", "MIX", ValueFmt::percent },
             },
             // This file is compiled with every build of the Compressor from scratch; its stamp says when.
             makeBuildStamp (__DATE__, __TIME__) };
}
} // namespace

VantorelAudioProcessorEditor::VantorelAudioProcessorEditor (VantorelAudioProcessor& p)
    : ProductEditor (p, compressorLook(), std::make_unique<GainReductionMeter> (p.getMeterFeed()))
{
}

} // namespace vantorel::compressor
