#pragma once

#include <cmath>

namespace vantorel::machine
{

// The engine's creation defaults, which also stand in for a setting that is not finite.
constexpr double defaultDriveDb = 0.0;
constexpr double defaultCharacterValue = 100.0;
constexpr double defaultSpeedIps = 15.0;
constexpr double defaultCompression = 0.0;
constexpr double defaultAir = 0.0;
constexpr double defaultWowFlutter = 0.0;

/** A NaN or infinite setting would poison the filter states it reaches for good, so the
    coefficients are computed from the default in its place. */
inline double finiteOr (double value, double fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

struct SanitisedSettings
{
    double drive;
    double characterValue;
    double speedIps;
    double compression;
    double air;
    double wowFlutter;
};

inline SanitisedSettings sanitisedSettings (double drive,
                                            double characterValue,
                                            double speedIps,
                                            double compression,
                                            double air,
                                            double wowFlutter) noexcept
{
    return {finiteOr (drive, defaultDriveDb),     finiteOr (characterValue, defaultCharacterValue),
            finiteOr (speedIps, defaultSpeedIps), finiteOr (compression, defaultCompression),
            finiteOr (air, defaultAir),           finiteOr (wowFlutter, defaultWowFlutter)};
}

} // namespace vantorel::machine
