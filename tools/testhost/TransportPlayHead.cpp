#include "TransportPlayHead.h"

namespace vantorel::testhost
{

juce::Optional<juce::AudioPlayHead::PositionInfo> TransportPlayHead::getPosition() const
{
    constexpr double beatsPerQuarter = 1.0;
    const auto seconds = (double) position / sampleRate;

    PositionInfo info;
    info.setTimeInSamples (position);
    info.setTimeInSeconds (seconds);
    info.setBpm (tempoBpm);
    info.setTimeSignature (TimeSignature{});
    info.setPpqPosition (seconds * tempoBpm / 60.0 * beatsPerQuarter);
    info.setIsPlaying (true);
    return info;
}

} // namespace vantorel::testhost
