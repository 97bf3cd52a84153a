/*
 * Connects the plug-in's parameters to EchoEngine, once per chunk. processEngine reads the raw
 * parameter values and resolves the echo time from the free time, the sync choice and the host's
 * tempo. It writes these values and the chosen preset rows into the engine's core, then calls
 * update before process. The echo time the core keeps is stored atomically, so
 * getTailLengthSeconds, which a host may call on another thread, reports a tail without touching
 * the engine.
 */
#include "VantorelAudioProcessor.h"
#include "VantorelAudioProcessorEditor.h"

#include "EchoEngine.h"
#include "EchoParameters.h"
#include "engine/EchoTables.h"
#include "engine/EchoTime.h"
#include "shared/processor/ChoiceRows.h"

namespace vantorel::echo
{
namespace
{
/** "Heads" truncated to a row; anything outside the table plays "Single". */
int headPatternIndex (float rawValue) noexcept
{
    // A value of 2.7 plays row 2. A negative value, a value at or past the table's size, and NaN
    // all fail these comparisons and play row 0.
    const bool inTable = rawValue >= 0.0f && rawValue < static_cast<float> (headPatterns.size());
    return inTable ? static_cast<int> (rawValue) : 0;
}
} // namespace

// lastEchoSeconds starts at the time asked with no tempo, so a tail can be reported before the
// first chunk.
VantorelAudioProcessor::VantorelAudioProcessor()
    : OversampledProcessor ({ "Vantorel Echo", "echo" }, createParameterLayout()),
      echoTime (parameters, paramIds::echoTime),
      echoSync (parameters, paramIds::echoSync),
      feedback (parameters, paramIds::feedback),
      mix (parameters, paramIds::mix),
      drive (parameters, paramIds::drive),
      character (parameters, paramIds::character),
      wowDepth (parameters, paramIds::wowDepth),
      wowRate (parameters, paramIds::wowRate),
      tone (parameters, paramIds::tone),
      compression (parameters, paramIds::compression),
      heads (parameters, paramIds::heads),
      ducking (parameters, paramIds::ducking),
      oversample (parameters, paramIds::oversample),
      lastEchoSeconds (askedEchoSeconds (std::nullopt))
{
}

juce::AudioProcessorEditor* VantorelAudioProcessor::createEditor()
{
    return new VantorelAudioProcessorEditor (*this);
}

double VantorelAudioProcessor::getTailLengthSeconds() const
{
    // The tail is derived from the echo time of the last chunk together with the current feedback.
    return echoTailSeconds (lastEchoSeconds.load (std::memory_order_relaxed), feedback.load());
}

std::unique_ptr<ProductEngine> VantorelAudioProcessor::createEngine (double sampleRate, int maxBlock, int channels)
{
    return EchoEngine::create (sampleRate, maxBlock, channels);
}

std::optional<double> VantorelAudioProcessor::hostTempo() const noexcept
{
    // Any step may come up empty: no play head, no position, or no tempo. Any of these hands
    // askedEchoSeconds no tempo.
    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto bpm = position->getBpm())
                return *bpm;

    return std::nullopt;
}

double VantorelAudioProcessor::askedEchoSeconds (std::optional<double> tempo) const noexcept
{
    return echoTimeSeconds (echoSync.load(), echoTime.load(), tempo);
}

void VantorelAudioProcessor::processEngine (ProductEngine& engine, juce::AudioBuffer<float>& chunk, int channels, int n) noexcept
{
    // createEngine made it: it is an EchoEngine.
    auto& echo = static_cast<EchoEngine&> (engine);
    auto& p = echo.parameters();

    const double seconds = askedEchoSeconds (hostTempo());
    p.setEchoTime (seconds);
    // The stored time is read back from the core rather than taken from seconds. setEchoTime
    // ignores a non-finite time, so the tail follows the time the core actually keeps.
    lastEchoSeconds.store (p.timeSeconds, std::memory_order_relaxed);

    p.feedbackParam = feedback.load();
    p.mixParam = mix.load();
    p.drive = drive.load();
    p.wowDepthParam = wowDepth.load();
    p.wowRate = wowRate.load();
    p.tone = tone.load();
    p.duckParam = ducking.load();
    p.headPattern = headPatternIndex (heads.load());

    // rowOf picks the preset row for the choice's raw value. The character row sets the tone
    // family and tape speed; the compression row sets the amount and time.
    const auto& characterRow = rowOf (characterPresets, character.load());
    p.family = characterRow.mode;
    p.ips = characterRow.ips;
    const auto& compressionRow = rowOf (tapeCompPresets, compression.load());
    p.compAmount = compressionRow.amount;
    p.compTime = compressionRow.time;

    // Comes after every field is written: update maps the fields onto targets and may switch the
    // factor class, and process must then run with those targets.
    echo.update (rowOf (oversamplingFactors, oversample.load()));
    echo.process (chunk.getArrayOfWritePointers(), channels, n);
}

} // namespace vantorel::echo
