#pragma once

#include "machine/engine/common/Biquad.h"
#include "machine/engine/voicing/HeadBump.h"

#include <array>
#include <cstdint>

namespace vantorel::machine
{

template <int numLanes>
class VoicingRun;

/** The tape core's after-chain for one channel at the host rate: record voicing, harmonics,
    presence shelf, head bump with its comb, band saturation and transient softener. */
struct VoicingChannel
{
    // The values last given to setVoicing; the head bump and the softener use the same two.
    double sampleRate = 0.0;
    double speedIps = 0.0;

    // Record voicing.
    double inputLpCoeff = 0.0, hfEnvAttack = 0.0, hfEnvRelease = 0.0, hfDetectGain = 0.0, hfDamp = 0.0,
           hfDampExponent = 0.0;
    double bodyLpACoeff = 0.0, bodyLpBCoeff = 0.0, bodyEnvAttack = 0.0, bodyEnvRelease = 0.0, bodyDamp = 0.0;
    double inputLp = 0.0, hfEnv = 0.0, bodyLpA = 0.0, bodyLpB = 0.0, bodyEnv = 0.0;

    // Harmonics.
    double harmonicAmount = 0.0, evenWeight = 0.0, oddWeight = 0.0, oddEnvBoost = 0.0;
    double harmLpCoeff = 0.0, absEnvCoeff = 0.0, meanSquareCoeff = 0.0;
    double harmLp1 = 0.0, harmLp2 = 0.0, harmAbsEnv = 0.0, harmMeanSquare = 0.0;

    // Presence.
    BiquadCoeffs presenceShelf;
    BiquadState presenceState;
    bool presenceActive = false;

    HeadBumpBlock headBump;

    // Comb history: a ring indexed by sample number since the last reset. The comb reads reach
    // back at most 60 samples, so 64 entries hold everything a read can ask for.
    static constexpr int historySize = 64;
    std::array<float, historySize> history{};
    std::uint64_t historyClock = 0;

    // Transient softener.
    double softDetectCoeff = 0.0, softFastCoeff = 0.0, softSlowCoeff = 0.0, softLpCoeff = 0.0,
           softAmount = 0.0;
    double softDetectLp = 0.0, softFastEnv = 0.0, softSlowEnv = 0.0, softLp = 0.0;

    /** Record-voicing coefficients for a rate, drive (dB), character value and speed (ips);
        stores the rate and the speed. */
    void setVoicing (double fs, double drive, double characterValue, double speed) noexcept;

    /** Harmonic-generator coefficients for a drive, at the channel's rate. */
    void setHarmonics (double drive) noexcept;

    /** Transient-softener coefficients for a drive, at the channel's rate and speed. */
    void setSoftener (double drive) noexcept;

    /** Clears every filter, envelope and smoothing state and empties the comb history. */
    void resetState() noexcept;

    /** The sum of the filter, envelope and smoothing states: finite exactly when each of them is.
        The comb history is left out: it holds only the last 64 outputs and empties by itself. */
    double stateSum() const noexcept;

    /** Runs numSamples tape-core samples from input into output (which may be the same). */
    void process (const float* input, float* output, int numSamples) noexcept;

    /** Two channels side by side, with exactly the results of two process calls; channels
        that cannot share the run (see canProcessAsPair) are processed one after the other. */
    static void processPair (VoicingChannel& first,
                             VoicingChannel& second,
                             const float* const* input,
                             float* const* output,
                             int numSamples) noexcept;

    /** True when both channels run the same stages (the presence shelf on or off in both). */
    static bool canProcessAsPair (const VoicingChannel& a, const VoicingChannel& b) noexcept;

private:
    template <int numLanes>
    friend class VoicingRun;

    double readComb (std::uint64_t sampleNumber) const noexcept;

    // The band saturation's last drive and its tanh (a cache: not signal state).
    double bandTanhDrive = 0.0;
    double bandTanhOfDrive = 0.0;
};

} // namespace vantorel::machine
