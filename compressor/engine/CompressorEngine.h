#pragma once

#include "../../shared/dsp/ShelfDesign.h"
#include "../../shared/dsp/SpeedEq.h"
#include "../../shared/processor/ProductEngine.h"
#include "../../shared/processor/OversamplerSet.h"
#include "../../shared/dsp/AdaaSaturator.h"
#include "CompressorSettings.h"
#include "ControlGlides.h"
#include "GainComputer.h"

#include <array>
#include <memory>
#include <vector>

namespace vantorel::compressor
{

/** The Compressor's signal path: preamp gain, tape record emphasis, a feed-forward peak
    compressor with a focus-weighted side chain, soft knee and program-dependent release,
    make-up, tape saturation at 4x, 8x or 16x with antiderivative anti-aliasing, DC blocker,
    drive-dependent top low-pass, dry/wet mix against the latency-aligned dry signal, de-mud,
    two air shelves and the tape's playback losses.

    Preamp, Tape Drive, Mix and Air glide to a new setting sample by sample (ControlGlides),
    and the air shelves keep their history while air is off, so turning them steps nothing.
    A new or reset engine takes its next settings at once; settings held steady give exactly the
    output they gave without the glides.

    Threads: create() allocates and runs while no audio runs; setParameters(), process() and
    reset() allocate nothing and take no lock. The output is delayed by getLatencySamples()
    whatever the oversampling factor; silence in gives exactly zero out.
*/
class CompressorEngine final : public ProductEngine
{
public:
    static constexpr int maxChannels = OversamplerSet::maxChannels;

    /** A new engine for a rate (48000 when it is not a positive number), 1..2 channels and
        chunks of up to maxBlock samples, set to the default settings and reset. Allocates. */
    static std::unique_ptr<CompressorEngine> create (double sampleRate, int channels, int maxBlock);

    /** Recomputes the derived values; a change of factor class restarts the oversampled path. */
    void setParameters (const CompressorSettings& settings) noexcept;

    /** Processes the first min(channels, getNumChannels()) channels of min(n, maxBlock) samples in place. */
    void process (float* const* channels, int numChannelsIn, int n) noexcept;

    void reset() noexcept override;
    int getLatencySamples() const noexcept override { return oversamplers.getLatencySamples(); }

    /** The largest gain reduction of the last processed chunk, in dB. */
    double getChunkPeakReductionDb() const noexcept { return chunkPeakGr; }
    double getGainReductionDb() const noexcept { return gainReductionDb; }
    int getNumChannels() const noexcept { return numChannels; }
    int getFactorClass() const noexcept { return oversamplers.getFactorClass(); }
    double getSampleRate() const noexcept { return sampleRate; }

    // Derived values, readable for tests.
    double getThresholdDb() const noexcept { return thresholdDb; }
    double getKneeDb() const noexcept { return kneeDb; }
    double getSlope() const noexcept { return slope; }
    double getMakeupGain() const noexcept { return makeupGain; }
    const Ballistics& getBallistics() const noexcept { return ballistics; }
    double getBias() const noexcept { return bias; }
    double getCurveOffset() const noexcept { return curveOffset; }
    bool isAirOn() const noexcept { return airOn; }
    const dsp::ShelfCoeffs& getAirShelfLow() const noexcept { return airShelfLow; }
    const dsp::ShelfCoeffs& getAirShelfHigh() const noexcept { return airShelfHigh; }
    bool isDeMudOn() const noexcept { return deMudOn; }
    double getDeMudAmount() const noexcept { return glides.deMudAmount.target; }
    /** The values turned controls move, where they stand now and where they head. */
    const ControlGlides& getGlides() const noexcept { return glides; }

private:
    /** Everything one channel remembers from sample to sample. */
    struct ChannelState
    {
        double focusLow = 0.0, focusMid = 0.0, focusHigh = 0.0; // one-poles at 180, 350, 2600 Hz
        double dcIn = 0.0, dcOut = 0.0;
        double topLowpass = 0.0;
        dsp::SectionState airLow, airHigh;
        double deMudUpper = 0.0, deMudLower = 0.0;
        std::array<dsp::SectionState, 4> speedEq; // emphasis 1, 2, loss 1, 2
    };

    /** What the drive sets: the curve's input scale, its output scale and the top low-pass. */
    struct DriveTerms
    {
        double driveScale = 1.0;
        double outputScale = 1.0;
        double topLowpassCoeff = 1.0;
    };

    CompressorEngine() = default;

    DriveTerms driveTermsOf (double drive) const noexcept;
    void designAirShelves (double airDb, dsp::ShelfCoeffs& low, dsp::ShelfCoeffs& high) const noexcept;
    void applyPreamp (float* const* x, int nc, int n) noexcept;
    void trackDrive (int n) noexcept;
    void holdIdleAirShelves (const float* const* x, int nc, int n) noexcept;
    void computeGains (float* const* x, int nc, int n) noexcept;
    void saturate (juce::dsp::AudioBlock<float>& block, int factorIndex) noexcept;
    void restSaturators (int factorIndex) noexcept;
    void mixAndFinish (float* const* x, int nc, int n) noexcept;
    void runSpeedEq (float* const* x, int nc, int n, int firstSlot) noexcept;
    void resetChannels() noexcept;
    bool stateIsFinite() const noexcept;

    double sampleRate = 48000.0;
    int numChannels = 1;
    int maxBlock = 1;

    CompressorSettings current;
    bool configured = false;

    // Gain computer.
    double thresholdDb = 0.0, slope = 0.0, kneeDb = 6.0, makeupGain = 1.0;
    Ballistics ballistics;
    double envAttack = 0.0, envRelease = 0.0;
    std::array<double, 3> focusCoeff {};
    std::array<double, 3> focusWeight {};
    bool focusOn = false;

    // What turned controls move; the drive's terms at its target, and sample by sample while it glides.
    ControlGlides glides;
    bool glidesSettleNext = true;
    DriveTerms driveTerms;
    std::vector<DriveTerms> driveTrack;
    int driveTrackLength = 0; ///< samples of this chunk in driveTrack; 0 when the drive holds

    // Saturation and tone.
    double bias = 1.6, curveOffset = 0.0;
    dsp::SpeedEq speedEq;
    bool speedEqConfigured = false;
    dsp::ShelfCoeffs airShelfLow, airShelfHigh;
    bool airOn = false;
    double deMudUpperCoeff = 0.0, deMudLowerCoeff = 0.0, deMudAttack = 0.0, deMudRelease = 0.0;
    bool deMudOn = false;

    // Signal state.
    double gainReductionDb = 0.0, chunkPeakGr = 0.0, levelEnv = 0.0, deMudEnv = 0.0;
    std::array<ChannelState, maxChannels> channelState;
    // Each factor's path has its own saturator states, so that two can run across a switch.
    std::array<std::array<dsp::AdaaSaturator, maxChannels>, OversamplerSet::numFactors> saturators;
    std::array<std::vector<float>, maxChannels> wetBuffer;
    std::array<std::vector<float>, maxChannels> dryRing;
    int dryRingPos = 0;
    OversamplerSet oversamplers;
};

} // namespace vantorel::compressor
