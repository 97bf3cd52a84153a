#pragma once

#include "../shared/processor/OversampledProcessor.h"
#include "CompressorParameters.h"

namespace vantorel::compressor
{

/** The Compressor's processor: the oversampled frame around CompressorEngine. One per plug-in
    instance, created by the VST3 or LV2 wrapper; threads as in OversampledProcessor. */
class VantorelAudioProcessor final : public OversampledProcessor
{
public:
    VantorelAudioProcessor();

    juce::AudioProcessorEditor* createEditor() override;

private:
    std::unique_ptr<ProductEngine> createEngine (double sampleRate, int maxBlock, int channels) override;
    void processEngine (ProductEngine& engine, juce::AudioBuffer<float>& chunk, int channels, int n) noexcept override;

    SettingsReader settingsReader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelAudioProcessor)
};

} // namespace vantorel::compressor
