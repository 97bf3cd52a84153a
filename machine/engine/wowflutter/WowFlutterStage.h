#pragma once

#include "machine/engine/wowflutter/PhasorBank.h"
#include "machine/engine/wowflutter/WowFlutterDepths.h"
#include "shared/dsp/ValueNoise.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vantorel::machine
{

/** Wow and flutter: a modulated fractional delay per channel, read from a ring with a
    windowed sinc. The rings are written even while the stage is off, so switching it on
    finds the recent past in place.

    A new setting (an amount, or a tape speed of another class) crossfades from the old
    modulation to the new one over settingFadeSec; off counts as a modulation that reads the
    input undelayed. A setting that arrives during a fade waits for it to end, and only the
    latest waiting one is kept. Before the stage has sounded (after allocate or resetState) a
    setting takes effect at once. Held steady, the output is bit-identical to a stage that took
    the setting at once: off, the input unchanged; on, the delayed read.

    One thread at a time; allocate allocates, everything else allocates nothing. */
struct WowFlutterStage
{
    static constexpr double minDelaySamples = 16.0;
    static constexpr int maxChannels = 2;
    static constexpr double settingFadeSec = 0.01;

    double sampleRate = 0.0;
    int channels = 0;
    int ringSize = 0; // a power of two
    int ringMask = 0;
    int writeIndex = 0;
    double clock = 0.0; // samples since reset

    // The setting in force; during a fade, the one faded to.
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

    /** Modulation depths and rates for an amount (0..150) at a tape speed (ips); fades to them
        once the stage has sounded. */
    void setAmount (double wowFlutter, double speedIps) noexcept;

    /** Zeroes the rings and the clock and ends any fade on the latest setting; the base delay
        jumps to its target. */
    void resetState() noexcept;

    /** Delays the first min (numChannels, channels) channels in place. */
    void process (float* const* audio, int numChannels, int numSamples) noexcept;

    /** Advances the clock, the base delay's glide, any fade and the write position without
        audio (no channel to process). */
    void advanceClock (int numSamples) noexcept;

    /** Takes over another stage's place in the modulation (its clock and base delay), so that
        an engine replacing another wobbles in step with it. The rings stay as they are. */
    void continueFrom (const WowFlutterStage& other) noexcept;

    /** How far back the reads may reach in the next moments, in samples (the longest delay of
        every setting in play plus the interpolation taps); 0 while the stage passes the input. */
    int readReachSamples() const noexcept;

    bool isFading() const noexcept { return fading; }

private:
    static constexpr int pieceSamples = 64;
    static constexpr int noisesPerChannel = 4;

    // The modulation's sines: five shared components, then one 17 Hz component per ring. They
    // are set exactly at every sample number that is a multiple of phasorSpan and rotated in
    // between, so each sample's values depend on its number alone, not on how chunks fall.
    static constexpr int sharedPhasors = 5;
    static constexpr int numPhasors = sharedPhasors + maxChannels;
    static constexpr std::int64_t phasorSpan = 64;

    /** The sines and noises one setting's modulation reads, kept from sample to sample. */
    struct ModulationState
    {
        // The lattice values each noise read last (a cache: the noise is a function of time).
        std::array<std::array<dsp::ValueNoiseCache, noisesPerChannel>, maxChannels> noiseCaches{};
        PhasorBank<numPhasors> phasors;
        std::int64_t phasorSample = -1; // the sample number the phasors hold, -1 for none
        double phasorRate = 0.0, phasorWowScale = 0.0, phasorFlutterScale = 0.0;
        double phasorOffsets[maxChannels]{};
    };

    /** What one setting's delays are computed from. */
    struct Modulation
    {
        bool active = false;
        double wowDepthMs = 0.0, flutterDepthMs = 0.0, scrapeDepthMs = 0.0;
        double wowRateScale = 0.35, flutterRateScale = 1.0;
        double channelDepthMs[maxChannels]{};
        double baseDelayTarget = minDelaySamples;
    };

    ModulationState inForce;

    // A setting change: the modulation fading out with its own sines and noises, how far the fade
    // has come, and the latest setting waiting for the fade to end.
    bool fading = false;
    int fadeSamples = 1;
    int fadeDone = 0;
    Modulation fadingOut;
    ModulationState fadingOutState;
    bool pendingWaiting = false;
    WowFlutterDepths pending;

    bool soundedSinceReset = false;

    Modulation modulationInForce() const noexcept;
    void apply (const WowFlutterDepths& d) noexcept;
    bool holds (const WowFlutterDepths& d) const noexcept;
    void startFade (const WowFlutterDepths& d) noexcept;

    /** Ends a fade whose samples are all done, starting the waiting setting's fade if any. */
    void endFadeIfDone() noexcept;

    /** The base delay's next count values into base, gliding while some setting in play is on. */
    void glideBaseDelay (int count, double* base) noexcept;

    /** Points a state's phasors at sample number s: from the last multiple of phasorSpan,
        rotated on. */
    void setPhasors (const Modulation& m, ModulationState& state, std::int64_t s) const noexcept;

    /** True when the state's phasors hold sample number s for the setting's rate scales and the
        stage's phases. */
    bool phasorsHold (const Modulation& m, const ModulationState& state, std::int64_t s) const noexcept;

    /** Writes count samples of the first n channels into their rings at the write position. */
    void writeRings (const float* const* audio, int offset, int n, int count) noexcept;

    double readRing (const std::vector<float>& ring, double position) const noexcept;

    /** One ring's delayed reads of count samples into out (the samples are in the ring already). */
    void readSingle (float* out, int count, const double* delays) const noexcept;

    /** The same for both rings at once, both reads of a sample side by side. */
    void readPair (float* const* out, int count, const double (*delays)[pieceSamples]) const noexcept;

    /** The delayed reads of one setting into out: count samples of the first n rings. */
    void readModulated (const Modulation& m,
                        ModulationState& state,
                        const double* base,
                        float* const* out,
                        int n,
                        int count) noexcept;

    /** The delay of each of the first n rings for the next count samples (count <= pieceSamples)
        on the base delay's values. */
    void computeDelays (const Modulation& m,
                        ModulationState& state,
                        const double* base,
                        int n,
                        int count,
                        double (*delays)[pieceSamples]) noexcept;
};

} // namespace vantorel::machine
