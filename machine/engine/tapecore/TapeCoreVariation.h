#pragma once

#include <cstdint>

namespace vantorel::machine
{

/** The small fixed differences between channels: hashed from the channel number alone, so every
    rebuild of every engine gives channel c the same variation. Even channels lean one way, odd
    ones the other. */
struct ChannelVariation
{
    std::uint32_t noiseSeed = 0;
    double gainOffsetDb = 0.0;
    double gainWanderDb = 0.0;
    double biasOffset = 0.0;
    double biasWander = 0.0;
    double biasStartPhase = 0.0;
};

ChannelVariation channelVariationFor (int channelIndex) noexcept;

} // namespace vantorel::machine
