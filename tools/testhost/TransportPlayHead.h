#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vantorel::testhost
{

/** A transport that plays from sample 0 and advances by each block, as a DAW does in playback. */
class TransportPlayHead : public juce::AudioPlayHead
{
public:
    explicit TransportPlayHead (double sampleRateHz)
        : sampleRate (sampleRateHz)
    {
    }

    juce::Optional<PositionInfo> getPosition() const override;

    void advance (int samples) noexcept { position += samples; }

private:
    static constexpr double tempoBpm = 120.0;

    double sampleRate;
    juce::int64 position = 0;
};

} // namespace vantorel::testhost
