#pragma once

#include "engine/EchoCore.h"
#include "shared/processor/ProductEngine.h"
#include "shared/processor/OversamplerSet.h"

namespace vantorel::echo
{

/** The Echo's engine: its three oversamplers around the tape echo's oversampled signal path.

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
        reset() the smoothed values and the delay start at their targets. */
    void update (int oversamplingFactor) noexcept;

    /** Processes channels [0, numChannels) of n base-rate samples in place (at most the
        engine's channels; a chunk longer than the prepared block goes in pieces). */
    void process (float* const* channels, int numChannels, int n) noexcept;

    int getNumChannels() const noexcept { return core.numChannels; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    const OversamplerSet& getOversamplers() const noexcept { return oversamplers; }

private:
    EchoEngine() = default;

    OversamplerSet oversamplers;
    EchoCore core;
    int maxBlockSize = 1;
    bool startAtTargets = true;
};

} // namespace vantorel::echo
