#pragma once

#include "../shared/processor/OversampledProcessor.h"

#include <atomic>
#include <optional>

namespace vantorel::echo
{

/** The Echo's processor: the oversampled frame around EchoEngine. One per plug-in instance,
    created by the VST3 or LV2 wrapper; threads as in OversampledProcessor. The host's tempo is
    read from the play head on the audio thread, once per chunk. */
class VantorelAudioProcessor final : public OversampledProcessor
{
public:
    VantorelAudioProcessor();

    juce::AudioProcessorEditor* createEditor() override;

    /** Long enough for the echoes at the current time and feedback to die away, bounded. */
    double getTailLengthSeconds() const override;

private:
    std::unique_ptr<ProductEngine> createEngine (double sampleRate, int maxBlock, int channels) override;
    void processEngine (ProductEngine& engine, juce::AudioBuffer<float>& chunk, int channels, int n) noexcept override;

    std::optional<double> hostTempo() const noexcept;
    double askedEchoSeconds (std::optional<double> tempo) const noexcept;

    RawParameter echoTime, echoSync, feedback, mix, drive, character, wowDepth, wowRate, tone,
        compression, heads, ducking, oversample;

    // The echo time of the last chunk, for the tail a host asks for on another thread.
    std::atomic<double> lastEchoSeconds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelAudioProcessor)
};

} // namespace vantorel::echo
