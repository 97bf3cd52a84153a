#pragma once

#include "machine/engine/common/Biquad.h"
#include "machine/engine/common/WindowedSinc.h"

namespace vantorel::machine
{

/** The playback head's low-frequency response of one voicing channel: the head-bump
    equaliser, the comb of the head's contour and the band saturation around the bump.
    Coefficients from configureHeadBump; states cleared by resetState. */
struct HeadBumpBlock
{
    BiquadCoeffs headHighPass, headBump, headDip1, headBump2, headDip2, headAllPass;
    BiquadCoeffs combLp, bandLpLow, bandLpHigh;

    BiquadState headHighPassState, headBumpState, headDip1State, headBump2State, headDip2State,
        headAllPassState;
    BiquadState combLpState, bandLpLowState, bandLpHighState;

    double combDelay = 0.0; // samples; set with setCombDelay, which designs its taps
    FixedDelayTaps combTaps;
    double combGain = 0.0;
    double bandDrive = 0.0, bandMix = 0.0, bandSoftness = 0.0, bandBloom = 0.0;
    double bandEnvAttack = 0.0, bandEnvRelease = 0.0;

    // Fixed by preparation, kept for later parameter changes.
    double bumpAmount = 0.0; // dB
    int channelIndex = 0;
    double bumpScale = 0.0;
    double familyScale = 0.0;

    double bandEnv = 0.0;

    void setCombDelay (double delaySamples) noexcept
    {
        combDelay = delaySamples;
        combTaps.design (delaySamples);
    }

    void resetState() noexcept;

    /** The sum of every state resetState clears: finite exactly when each of them is. */
    double stateSum() const noexcept;
};

/** Designs every section and the comb and band-saturation values for a channel, family,
    rate, speed, bump amount (dB) and drive (dB). Stores channelIndex, bumpAmount, bumpScale
    and familyScale in the block. */
void configureHeadBump (HeadBumpBlock& block,
                        int channelIndex,
                        int characterMode,
                        double sampleRate,
                        double speedIps,
                        double bumpAmountDb,
                        double drive) noexcept;

/** Re-derives only the band-saturation values from a new drive, with the block's bumpScale and
    familyScale. */
void updateBandSaturation (HeadBumpBlock& block, double sampleRate, double speedIps, double drive) noexcept;

} // namespace vantorel::machine
