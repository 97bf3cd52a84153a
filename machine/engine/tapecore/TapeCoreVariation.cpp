/*
 * Derives each channel's fixed offsets from its index alone. The index times a stride gives a
 * base, and each quantity hashes that base plus its own salt, so the noise seed, gain, bias and
 * start phase draw unrelated values. Each hashed value is scaled by a small spread and shifted by
 * a lean.
 */
#include "machine/engine/tapecore/TapeCoreVariation.h"

namespace vantorel::machine
{
namespace
{
constexpr std::uint32_t channelStride = 0x27D4EB2Du;
constexpr std::uint32_t noiseSeedSalt = 0x4D595DF4u;
constexpr std::uint32_t gainSalt = 0x19BB98E7u;
constexpr std::uint32_t biasSalt = 0xCF08733Du;
constexpr std::uint32_t phaseSalt = 0x84554D93u;
constexpr double twoToMinus31 = 1.0 / 2147483648.0;

constexpr double gainOffsetSpreadDb = 0.006;
constexpr double gainOffsetLeanDb = 0.018;
constexpr double biasOffsetSpread = 0.00025;
constexpr double biasOffsetLean = 0.0007;
constexpr double startPhaseSpreadRadians = 0.002;
constexpr double startPhaseLeanRadians = 0.006;
constexpr double gainWanderDb = 0.01;
constexpr double biasWander = 0.00055;

std::uint32_t hash (std::uint32_t z) noexcept
{
    z ^= z >> 16;
    z *= 0x7FEB352Du;
    z ^= z >> 15;
    z *= 0x846CA68Bu;
    z ^= z >> 16;
    return z;
}

/** The hash read as a signed 32-bit number, scaled into [-2, 0). */
double hashedOffset (std::uint32_t z) noexcept
{
    return static_cast<double> (static_cast<std::int32_t> (hash (z))) * twoToMinus31 - 1.0;
}
} // namespace

ChannelVariation channelVariationFor (int channelIndex) noexcept
{
    // Unsigned multiplication wraps modulo 2^32, so every index, negatives included, gives a
    // defined base.
    const std::uint32_t base = static_cast<std::uint32_t> (channelIndex) * channelStride;
    // The remainder keeps its sign, so -1 % 2 is -1 and negative odd channels also lean +1.
    const double lean = (channelIndex % 2 == 0) ? -1.0 : 1.0;

    ChannelVariation v;
    v.noiseSeed = base + noiseSeedSalt;
    // The spread term lies in [-0.012, 0) dB, so odd channels get [0.006, 0.018) dB and even ones
    // [-0.030, -0.018); the ranges never overlap.
    v.gainOffsetDb = hashedOffset (base + gainSalt) * gainOffsetSpreadDb + lean * gainOffsetLeanDb;
    v.biasOffset = hashedOffset (base + biasSalt) * biasOffsetSpread + lean * biasOffsetLean;
    v.biasStartPhase =
        hashedOffset (base + phaseSalt) * startPhaseSpreadRadians + lean * startPhaseLeanRadians;
    // Every channel gets the same wander depths.
    v.gainWanderDb = gainWanderDb;
    v.biasWander = biasWander;
    return v;
}

} // namespace vantorel::machine
