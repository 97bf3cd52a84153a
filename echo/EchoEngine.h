#pragma once

#include "engine/EchoCore.h"
#include "shared/processor/ProductEngine.h"
#include "shared/processor/OversamplerSet.h"

namespace vantorel::echo
{

/** The Echo's engine: its three oversamplers around the tape echo's oversampled signal path.

    A change of factor is heard without a gap or a step and keeps the latency. The tape and the
    record path's state carry on: the core switches to the new rate at once (the delay snaps to
    the asked time there) and records at it from then on, while every head reads what lies
    before the change at the rate it was recorded, so the echoes keep their time and pitch and
    what the feedback adds goes on from the echoes heard. Only one core records, so the two
    factors cannot both run it while the oversamplers hand over; instead the factor being left
    only plays: with a copy of the core's transport taken at the switch (its rate, modulation,
    smoothing and write position), it reads the tape recorded before the switch and mixes heads
    and dry input as before, which is exactly what it would have given without the switch. It
    fades out once the new factor's output has arrived. The new factor's oversampler first runs
    on the recent input and hands the core the input at the same moment as the old one did, so
    the tape records the input without a break.

    A change is taken at the next chunk, young tape or not (a faster factor's heads read no
    further back in time than the current ones), except while a fade runs (both factors heard):
    it waits for the fade's end. A change within the hold replaces the factor on its way in,
    which was never heard: the little the core recorded at that rate is re-timed to the next.

    Threads: create() runs in prepareToPlay while no audio runs and allocates (the delay lines
    are sized for the highest factor, so a change of factor never allocates); everything else
    runs on the audio thread and allocates nothing.
*/
class EchoEngine final : public ProductEngine
{
public:
    static constexpr double lowestSampleRateHz = 8000.0;
    static constexpr double highestSampleRateHz = 200000.0;

    /** Whether the Echo runs at this rate and channel count; a NaN rate is not supported. */
    static bool supports (double sampleRate, int channels) noexcept;

    /** A prepared engine, or null for a rate or channel count the Echo declines. Throws
        std::bad_alloc when the delay memory cannot be had. */
    static std::unique_ptr<EchoEngine> create (double sampleRate, int maxBlock, int channels);

    int getLatencySamples() const noexcept override { return oversamplers.getLatencySamples(); }
    void reset() noexcept override;

    /** The signal path's parameters; set them, then call update() once per chunk. */
    EchoCore& parameters() noexcept { return core; }
    const EchoCore& state() const noexcept { return core; }

    /** Maps the parameter fields onto targets and coefficients, switching the factor class
        when the "oversample" factor asks for another one. On the first chunk after create() or
        reset() the smoothed values and the delay start at their targets, and a new factor
        starts without a handover (nothing has been heard yet). */
    void update (int oversamplingFactor) noexcept;

    /** Processes channels [0, numChannels) of n base-rate samples in place (at most the
        engine's channels; a chunk longer than the prepared block goes in pieces). A chunk that
        leaves a running state or an output sample non-finite starts the path afresh. */
    void process (float* const* channels, int numChannels, int n) noexcept;

    int getNumChannels() const noexcept { return core.numChannels; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    const OversamplerSet& getOversamplers() const noexcept { return oversamplers; }

private:
    EchoEngine() = default;

    void switchFactorClass (int factorClass) noexcept;

    OversamplerSet oversamplers;
    EchoCore core;
    // The transport of the factor fading out, and the tape position where its recording ended.
    EchoTransport leaving;
    int leavingTapeEnd = 0;
    int maxBlockSize = 1;
    bool startAtTargets = true;
};

} // namespace vantorel::echo
