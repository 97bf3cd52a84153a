/*
 * Deterministic test material for the tape core and small helpers to feed a channel and measure
 * its output. Each generator starts from fixed constants, so repeated calls give identical
 * samples; the golden values depend on that. `run` drives a channel one sample at a time, so its
 * output has the same length as its input and lines up sample for sample.
 */
#pragma once

#include "machine/engine/tapecore/TapeCoreChannel.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace vantorel::machine::testing
{

/** A deterministic programme-like test signal: two tones plus a little noise, loud and quiet
    halves, then silence from sample 40000 on. */
inline std::vector<float> programmeSignal (double level, int numSamples = 52000)
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double rate = 48000.0;

    std::vector<float> out (static_cast<std::size_t> (numSamples));
    // A fixed seed gives the same noise on every call.
    std::uint32_t rng = 12345;
    for (int n = 0; n < numSamples; ++n)
    {
        // A linear congruential step; unsigned arithmetic wraps modulo 2^32.
        rng = rng * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give [0, 1); shifted and scaled, the noise lies in
        // [-0.1, 0.1).
        const double noise = (static_cast<double> (rng >> 8) / 16777216.0 - 0.5) * 0.2;
        // The envelope has a period of 12000 samples: 6000 at full level, then 6000 at a tenth.
        const double envelope = (n % 12000) < 6000 ? 1.0 : 0.1;
        const double tones =
            0.7 * std::sin (twoPi * 440.0 * n / rate) + 0.3 * std::sin (twoPi * 5100.0 * n / rate);
        out[static_cast<std::size_t> (n)] =
            n > 40000 ? 0.0f : static_cast<float> (level * envelope * (tones + noise));
    }
    return out;
}

// The phase starts at zero, so the first sample is always 0.
inline std::vector<float> sine (double level, double frequencyHz, int numSamples, double rate = 48000.0)
{
    constexpr double twoPi = 6.283185307179586;
    std::vector<float> out (static_cast<std::size_t> (numSamples));
    for (int n = 0; n < numSamples; ++n)
        out[static_cast<std::size_t> (n)] =
            static_cast<float> (level * std::sin (twoPi * frequencyHz * n / rate));
    return out;
}

/** Runs a signal through the channel with the engine's queue rule. */
inline std::vector<float> run (TapeCoreChannel& channel, const std::vector<float>& input)
{
    std::vector<float> out;
    out.reserve (input.size());
    for (float x : input)
        out.push_back (channel.pushAndProcess (x));
    return out;
}

inline double rms (const std::vector<float>& v, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double> (v[i]) * v[i];
    // `to` must be greater than `from` and no more than `v.size()`.
    return std::sqrt (sum / static_cast<double> (to - from));
}

} // namespace vantorel::machine::testing
