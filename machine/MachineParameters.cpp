/*
 * Builds the Machine's parameter layout: two gains around seven choices, then the shared frame
 * switches, added in the order hosts list them.
 */
#include "MachineParameters.h"

#include "../shared/processor/ParameterHelpers.h"
#include "MachineChoiceTables.h"

namespace vantorel::machine
{
using namespace params;

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeGain (paramIds::input, "Input"));
    layout.add (makeChoice (paramIds::preamp, "Preamp", labelsOf (preampPresets), 1));
    // These labels follow tapeSpeedsIps row for row, so the same choice index picks the speed in
    // inches per second.
    layout.add (makeChoice (paramIds::speed, "Tape Speed", { "3.75 ips", "7.5 ips", "15 ips", "30 ips" }, 2));
    layout.add (makeChoice (paramIds::character, "Tape Character", labelsOf (characterPresets), 5));
    layout.add (makeChoice (paramIds::compression, "Tape Compression", labelsOf (compressionPresets), 1));
    layout.add (makeChoice (paramIds::air, "Air", labelsOf (airPresets), 1));
    layout.add (makeChoice (paramIds::wowFlutter, "Wow & Flutter", labelsOf (wowFlutterPresets), 0));
    // Row 0 is 4x and row 1 is 8x; the editor's Quality items "Low" and "Medium" stand for these
    // two rows.
    layout.add (makeChoice (paramIds::oversample, "Oversampling", { "4x", "8x" }, 1));
    layout.add (makeGain (paramIds::output, "Output"));
    // The shared switches come after all of the Machine's own parameters, so they list last.
    addFrameSwitches (layout);

    return layout;
}

} // namespace vantorel::machine
