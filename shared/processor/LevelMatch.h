#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vantorel
{

/** Level match: follows the energies of the latency-aligned dry input and of the processed
    signal (0.4 s time constant) and, when enabled, ramps the processed signal toward the gain
    that equalises them, within +-18 dB. */
class LevelMatch
{
public:
    /** Sets the 80 ms multiplicative ramp, settles the gain at 1 and forgets the energies. */
    void prepare (double sampleRate) noexcept;

    /** Settles the gain at 1 with no ramp pending and forgets the energies. */
    void reset() noexcept;

    /** Leaves both energies where they are for the chunks that start within the next `samples`
        samples, counted from the start of the next chunk processed; the gain goes on toward the
        target they give. A longer hold already running is kept. */
    void holdEnergiesFor (int samples) noexcept;

    /** Updates the energies from a chunk (unless they are held) and applies the gain to the
        processed channels. */
    void process (juce::AudioBuffer<float>& processed,
                  const juce::AudioBuffer<float>& dry,
                  int channels,
                  int n,
                  bool enabled) noexcept;

    float getGainTarget() const noexcept { return levelMatchGain.getTargetValue(); }
    float getGain() const noexcept { return levelMatchGain.getCurrentValue(); }
    double getDryEnergy() const noexcept { return dryEnergy; }
    double getWetEnergy() const noexcept { return wetEnergy; }

private:
    double preparedSampleRate = 0.0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> levelMatchGain { 1.0f };
    double dryEnergy = 0.0;
    double wetEnergy = 0.0;
    int heldSamplesLeft = 0;
};

} // namespace vantorel
