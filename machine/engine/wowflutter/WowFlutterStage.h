#pragma once

#include "machine/engine/wowflutter/PhasorBank.h"
#include "shared/dsp/ValueNoise.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vantorel::machine
{

/** Wow and flutter: a modulated fractional delay per channel, read from a ring with a
    windowed sinc. The rings are written even while the stage is off, so switching it on
    finds the recent past in place. */
struct WowFlutterStage
{
    static constexpr double minDelaySamples = 16.0;
    static constexpr int maxChannels = 2;

    double sampleRate = 0.0;
    int channels = 0;
    int ringSize = 0; // a power of two
    int ringMask = 0;
    int writeIndex = 0;
    double clock = 0.0; // samples since reset

    bool active = false;
    double amount = 0.0;
    double wowDepthMs = 0.0, flutterDepthMs = 0.0, scrapeDepthMs = 0.0;
    double wowRateScale = 0.35;
    double flutterRateScale = 1.0;
    double baseDelay = minDelaySamples; // samples, glides toward baseDelayTarget
    double baseDelayTarget = minDelaySamples;
    double baseDelayCoeff = 0.0;

    std::vector<std::vector<float>> rings;
    std::vector<std::uint32_t> seeds;
    std::vector<double> phaseOffsets; // radians, of the 17 Hz component
    std::vector<double> channelDepthMs;

    /** Ring length for a rate: room for the longest delay any setting can ask for plus the
        interpolation taps, rounded up to a power of two. */
    static int ringSizeFor (double sampleRate) noexcept;

    /** Sizes the rings and fixes seeds and phases for a rate and a host channel count
        (two rings for stereo, one otherwise). Allocates. */
    void allocate (double sampleRate, int numChannels);

    /** Modulation depths and rates for an amount (0..150) at a tape speed (ips). */
    void setAmount (double wowFlutter, double speedIps) noexcept;

    /** Zeroes the rings and the clock; the base delay jumps to its target. */
    void resetState() noexcept;

    /** Delays the first min (numChannels, channels) channels in place. */
    void process (float* const* audio, int numChannels, int numSamples) noexcept;

    /** Advances the clock and write position without audio (no channel to process). */
    void advanceClock (int numSamples) noexcept;

private:
    static constexpr int pieceSamples = 64;
    static constexpr int noisesPerChannel = 4;

    // The lattice values each noise read last (a cache: the noise is a function of time).
    std::array<std::array<dsp::ValueNoiseCache, noisesPerChannel>, maxChannels> noiseCaches{};

    // The modulation's sines: five shared components, then one 17 Hz component per ring. They
    // are set exactly at every sample number that is a multiple of phasorSpan and rotated in
    // between, so each sample's values depend on its number alone, not on how chunks fall.
    static constexpr int sharedPhasors = 5;
    static constexpr int numPhasors = sharedPhasors + maxChannels;
    static constexpr std::int64_t phasorSpan = 64;
    PhasorBank<numPhasors> phasors;
    std::int64_t phasorSample = -1; // the sample number the phasors hold, -1 for none
    double phasorRate = 0.0, phasorWowScale = 0.0, phasorFlutterScale = 0.0;
    double phasorOffsets[maxChannels]{};

    /** Points the phasors at sample number s: from the last multiple of phasorSpan, rotated on. */
    void setPhasors (std::int64_t s) noexcept;

    /** True when the phasors hold sample number s for the current rate scales and phases. */
    bool phasorsHold (std::int64_t s) const noexcept;

    double readRing (const std::vector<float>& ring, double position) const noexcept;

    /** Writes count samples of one ring's channel and replaces them with its delayed reads. */
    void readSingle (float* samples, int count, const double* delays) noexcept;

    /** The same for both rings at once, both reads of a sample side by side. */
    void readPair (float* const* audio, int offset, int count, const double (*delays)[pieceSamples]) noexcept;

    /** The delay of each of the first n rings for the next count samples (count <= pieceSamples),
        gliding the base delay along. */
    void computeDelays (int n, int count, double (*delays)[pieceSamples]) noexcept;
};

} // namespace vantorel::machine
