#pragma once

#include "shared/dsp/Glide.h"

#include <cstdint>

namespace vantorel::echo
{

/** The tape transport at one oversampled rate: what moves the playback heads along the tape from
    sample to sample (the delay on its glide, wow and drift, the smoothed mix, wow depth and
    ducking, the ducking envelope, the write position), the glides of the controls that shape
    what the heads play, and the coefficients that move it at this rate. The record path
    (filters, curve, compression) is not part of it.

    The core runs one. While a change of factor hands over, the factor being left plays the tape
    on with a copy of its own, so the transport is all a second playback needs. */
struct EchoTransport
{
    double oversampledRate = 48000.0;

    double delaySamples = 0.0; ///< current delay in oversampled samples, gliding toward the asked time
    double delayGlide = 0.0;
    double mixNow = 0.35;
    double smoothCoeff = 0.0; ///< per-sample smoothing of feedback, mix, wow depth and ducking

    double lfoPhase1 = 0.0, lfoPhase2 = 0.0;
    double lfoStep1 = 0.0, lfoStep2 = 0.0;
    double wowDepthNow = 0.0;
    double driftNow = 0.0, driftTarget = 0.0;
    double driftCoeff = 0.0;
    int driftCountdown = 1;
    int driftHold = 1;
    std::uint32_t rngState = 0x2545F491u;

    double duckEnvelope = 0.0;
    double duckNow = 0.0;
    double duckAttack = 1.0, duckRelease = 1.0;

    int writeIndex = 0; ///< common write position of all delay lines

    // Controls the core takes per chunk, followed sample by sample so that turning one never
    // steps what the heads play (the core aims them at its per-chunk values).
    dsp::Glide depthScaleGlide; ///< wow and drift depth per unit of wow depth (from the tape speed)
    dsp::Glide driveGlide;      ///< record drive, 0..1: the heads' output scale follows it
    dsp::Glide makeupGlide;     ///< tape-compression make-up gain of the heads' output
    // A new head pattern fades in over the one played so far (heads moved elsewhere along the
    // tape; sliding them would bend the pitch): rows of headPatterns, equal when not fading.
    dsp::Glide headFade; ///< 0..1, the new pattern's share
    int headsFrom = 0, headsTo = 0;
};

} // namespace vantorel::echo
