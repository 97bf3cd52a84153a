/*
 * Answers each position query from the sample count advanced so far. Time in samples and seconds
 * is always set, the tempo only when one was given, and a quarter-note position only for a finite
 * positive tempo.
 */
#include "TransportPlayHead.h"

#include <cmath>

namespace vantorel::testhost
{

juce::Optional<juce::AudioPlayHead::PositionInfo> TransportPlayHead::getPosition() const
{
    constexpr double beatsPerQuarter = 1.0;
    const auto seconds = (double) position / sampleRate;

    PositionInfo info;
    info.setTimeInSamples (position);
    info.setTimeInSeconds (seconds);
    info.setTimeSignature (TimeSignature{});

    if (tempoBpm.has_value())
    {
        info.setBpm (*tempoBpm);

        // A musical position only where the tempo gives one.
        if (std::isfinite (*tempoBpm) && *tempoBpm > 0.0)
            info.setPpqPosition (seconds * *tempoBpm / 60.0 * beatsPerQuarter);
    }

    info.setIsPlaying (true);
    return info;
}

} // namespace vantorel::testhost
