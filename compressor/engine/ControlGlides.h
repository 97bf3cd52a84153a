#pragma once

#include "../../shared/dsp/Glide.h"

namespace vantorel::compressor
{

/** The engine's values that a turned control moves, each taken once per chunk and followed
    sample by sample, so that turning Peak Reduction, Ratio (their make-up gain), Preamp, Tape
    Drive, Mix or Air glides instead of stepping the signal. Listed once here, so that setting up, settling and arriving cover them all.

    A value held steady is its target exactly, so held settings give the output they gave before
    any glide existed. Plain inline code, no allocation; the audio thread's. */
struct ControlGlides
{
    /** Short enough to follow a control at once, long enough that no step is heard. */
    static constexpr double timeConstantSeconds = 0.005;

    dsp::Glide makeupGain;  ///< linear make-up after the gain reduction
    dsp::Glide preampGain;  ///< linear gain in front of everything
    dsp::Glide drive;       ///< 0..1, the preamp's drive and the tape drive together
    dsp::Glide mix;         ///< wet share 0..1
    dsp::Glide deMudAmount; ///< 0..0.6; 0 while de-mud is off
    dsp::Glide airDb;       ///< shelf amount in dB; 0 while air is off

    template <typename Visit>
    void forEach (Visit&& visit) noexcept
    {
        visit (makeupGain);
        visit (preampGain);
        visit (drive);
        visit (mix);
        visit (deMudAmount);
        visit (airDb);
    }

    void prepare (double sampleRate) noexcept
    {
        forEach ([sampleRate] (dsp::Glide& glide) { glide.setTimeConstant (timeConstantSeconds, sampleRate); });
    }

    /** Every value jumps to its target: for a signal path that starts from silence. */
    void arriveAll() noexcept
    {
        forEach ([] (dsp::Glide& glide) { glide.arrive(); });
    }
};

} // namespace vantorel::compressor
