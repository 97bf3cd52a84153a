#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace vantorel::testhost
{

/** A transport that plays from sample 0 and advances by each block, as a DAW does in playback.
    Its tempo is whatever the test asks for, nonsense included; with none it reports no tempo. */
class TransportPlayHead : public juce::AudioPlayHead
{
public:
    static constexpr double defaultTempoBpm = 120.0;

    explicit TransportPlayHead (double sampleRateHz, std::optional<double> tempo = defaultTempoBpm)
        : sampleRate (sampleRateHz), tempoBpm (tempo)
    {
    }

    juce::Optional<PositionInfo> getPosition() const override;

    void advance (int samples) noexcept { position += samples; }

private:
    double sampleRate;
    std::optional<double> tempoBpm;
    juce::int64 position = 0;
};

} // namespace vantorel::testhost
