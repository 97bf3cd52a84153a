/*
 * Reads the seven choice parameters from their raw values, looks up each one's row and copies that
 * row's fields into an EngineSettings for the tape engine.
 */
#include "EngineSettings.h"

#include "MachineChoiceTables.h"
#include "MachineParameters.h"

namespace vantorel::machine
{
namespace
{
constexpr double airFullScaleDb = 9.0;
} // namespace

EngineSettings readEngineSettings (const juce::AudioProcessorValueTreeState& parameters) noexcept
{
    const auto raw = [&parameters] (const char* identifier) {
        return parameters.getRawParameterValue (identifier)->load();
    };

    EngineSettings settings;

    settings.oversamplingFactor = rowOf (oversamplingFactors, raw (paramIds::oversample));
    settings.speedIps = rowOf (tapeSpeedsIps, raw (paramIds::speed));

    const auto& preamp = rowOf (preampPresets, raw (paramIds::preamp));
    settings.inputOffsetDb = preamp.inputOffsetDb;
    settings.drive = preamp.drive;

    const auto& character = rowOf (characterPresets, raw (paramIds::character));
    settings.characterMode = character.mode;
    settings.characterValue = character.value;

    // The percent becomes a fraction from 0 to 1.
    settings.compression = rowOf (compressionPresets, raw (paramIds::compression)).percent / 100.0;

    const auto& air = rowOf (airPresets, raw (paramIds::air));
    // Air scales the row's dB against 9 dB by its percent and holds the result to 0..1. For
    // example, 50 % of 9 dB gives 0.5, and 100 % of 12 dB would give 1.33 and stays at 1.
    settings.air = juce::jlimit (0.0, 1.0, air.percent / 100.0 * air.dB / airFullScaleDb);

    settings.wowFlutter = rowOf (wowFlutterPresets, raw (paramIds::wowFlutter)).amount;

    return settings;
}

} // namespace vantorel::machine
