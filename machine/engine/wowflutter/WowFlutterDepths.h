#pragma once

namespace vantorel::machine
{

/** The modulation depths and rates of wow and flutter for one amount and tape speed. */
struct WowFlutterDepths
{
    bool active = false;
    double amount = 0.0;       // g, 0..1.5
    double wowRateScale = 1.0; // t
    double flutterRateScale = 1.0;
    double wowDepthMs = 0.0;
    double flutterDepthMs = 0.0;
    double scrapeDepthMs = 0.0;
    double channelDepthMs = 0.0; // magnitude of the per-ring 17 Hz depth

    /** Largest excursion of the modulated delay from its base, ms: the sum of the peak
        magnitudes of every modulation term. */
    double peakExcursionMs() const noexcept;
};

/** Depths for a wow-and-flutter amount (0..150, clamped) at a tape speed in ips. */
WowFlutterDepths computeWowFlutterDepths (double wowFlutter, double speedIps) noexcept;

/** The largest peak excursion that any amount at any speed can produce, ms. */
double largestWowFlutterExcursionMs() noexcept;

} // namespace vantorel::machine
