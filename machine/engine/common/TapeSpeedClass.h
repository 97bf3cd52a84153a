#pragma once

namespace vantorel::machine
{

/** The four speed classes that select the engine's per-speed constants. A speed between the
    rows (while the speed ramps) falls in the class of the first test it passes. */
enum class TapeSpeedClass
{
    upTo375Ips,
    upTo75Ips,
    atLeast30Ips,
    other
};

inline TapeSpeedClass tapeSpeedClassOf (double speedIps) noexcept
{
    if (speedIps <= 3.75)
        return TapeSpeedClass::upTo375Ips;

    if (speedIps <= 7.5)
        return TapeSpeedClass::upTo75Ips;

    if (speedIps >= 30.0)
        return TapeSpeedClass::atLeast30Ips;

    return TapeSpeedClass::other;
}

/** Picks the value of a four-column speed table: at most 3.75, at most 7.5, at least 30, other. */
template <typename T>
T bySpeedClass (TapeSpeedClass speedClass, T upTo375, T upTo75, T atLeast30, T other) noexcept
{
    switch (speedClass)
    {
    case TapeSpeedClass::upTo375Ips:
        return upTo375;
    case TapeSpeedClass::upTo75Ips:
        return upTo75;
    case TapeSpeedClass::atLeast30Ips:
        return atLeast30;
    case TapeSpeedClass::other:
        break;
    }

    return other;
}

} // namespace vantorel::machine
