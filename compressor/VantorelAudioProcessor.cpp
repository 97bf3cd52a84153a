/*
 * Fits the Compressor into the shared oversampled frame. The frame gets its engine from
 * createEngine and calls processEngine for each chunk; processEngine reads fresh settings,
 * processes the chunk in place and stores the chunk's peak reduction for the meter.
 */
#include "VantorelAudioProcessor.h"
#include "VantorelAudioProcessorEditor.h"

#include "engine/CompressorEngine.h"

namespace vantorel::compressor
{

VantorelAudioProcessor::VantorelAudioProcessor()
    : OversampledProcessor ({ "Vantorel Compressor", "compressor" }, createParameterLayout()),
      settingsReader (parameters)
{
}

juce::AudioProcessorEditor* VantorelAudioProcessor::createEditor()
{
    return new VantorelAudioProcessorEditor (*this);
}

std::unique_ptr<ProductEngine> VantorelAudioProcessor::createEngine (double sampleRate, int maxBlock, int channels)
{
    // The argument order differs: channels come before maxBlock here.
    return CompressorEngine::create (sampleRate, channels, maxBlock);
}

void VantorelAudioProcessor::processEngine (ProductEngine& engine, juce::AudioBuffer<float>& chunk, int channels, int n) noexcept
{
    // createEngine made it: it is a CompressorEngine.
    auto& compressor = static_cast<CompressorEngine&> (engine);
    // Settings are read every chunk, so parameter changes take effect at chunk boundaries.
    compressor.setParameters (settingsReader.read());
    compressor.process (chunk.getArrayOfWritePointers(), channels, n);
    meterFeed.gainReduction.store (static_cast<float> (compressor.getChunkPeakReductionDb()));
}

} // namespace vantorel::compressor
