#pragma once

#include "machine/engine/tapecore/magnetisation/HysteresisStep.h"
#include "machine/engine/tapecore/magnetisation/MagnetisationGlide.h"
#include "machine/engine/tapecore/PowerTables.h"
#include "machine/engine/tapecore/saturator/SaturatorGlide.h"
#include "machine/engine/tapecore/saturator/SaturatorKernel.h"
#include "machine/engine/tapecore/TapeCoreCoefficients.h"
#include "machine/engine/tapecore/magnetisation/MagnetisationState.h"
#include "machine/engine/tapecore/magnetisation/MagnetisationStep.h"
#include "machine/engine/tapecore/magnetisation/MagnetisationValues.h"
#include "shared/dsp/Langevin.h"
#include "shared/dsp/SaturationTable.h"
#include "shared/dsp/ShelfDesign.h"
#include "shared/dsp/ValueNoise.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vantorel::machine
{
template <typename Ops>
struct MagnetisationSteps;

/** One audio channel of the tape core: an 8-sample look-ahead queue, polyphase up-sampling, the
    record saturator, the hysteresis (magnetisation) stage with its bias tone, treble loss and
    level compression, and Kaiser FIR decimation back to the host rate.

    A plain record: `MachineEngine` owns one per channel in a vector and reads its fields.
    `prepare` allocates and runs off the audio thread; `setToneParameters`, `processSample`,
    `pushAndProcess` and `reset` allocate nothing, take no lock and make no system call.
    Movable (the engine's vector may move it), not copyable.
*/
class TapeCoreChannel : public tapecore::SaturatorState<1>, public tapecore::MagnetisationState<1>
{
public:
    static constexpr int inputRingSize = 32;
    static constexpr int lookAheadSamples = 8;
    static constexpr int tapsPerPhaseCount = 16;
    /** Input samples of silence that bring the bias tone's cycle to its steady state. */
    static constexpr std::uint64_t settlingSamples = 128;

    TapeCoreChannel() = default;
    TapeCoreChannel (TapeCoreChannel&&) noexcept = default;
    TapeCoreChannel& operator= (TapeCoreChannel&&) noexcept = default;
    TapeCoreChannel (const TapeCoreChannel&) = delete;
    TapeCoreChannel& operator= (const TapeCoreChannel&) = delete;

    /** Builds the channel for one engine preparation: the per-channel variation of
        `channelIndex`, the factor class of `oversamplingFactor` (above 15 gives 16, 8 to 15
        gives 8, anything else 4), the filters, tables, coefficients and buffers; ends with
        `reset`. Allocates, and builds the process-wide tables if they do not exist yet, so it
        never runs on the audio thread. A rate of 0 or below leaves a channel that outputs
        silence. */
    void prepare (int channelIndex,
                  int oversamplingFactor,
                  double sampleRate,
                  CharacterMode mode,
                  double drive,
                  double characterValue,
                  double speedIps);

    /** Re-derives the stage inputs, gains, speed profile, coefficient sets and core shelf for new
        settings (the engine's per-chunk parameter update). States carry on; no allocation.
        Before the first sample after a reset, the reset is done again for the new settings.
        Otherwise the stages glide to their new settings over some tens of milliseconds, the
        saturator's curve input moving with its operating point, so that a change is no step
        in the tape's state: silence stays silent. While a glide runs, the channel takes its
        calls one by one (a pair's channels too). */
    void
    setToneParameters (CharacterMode mode, double drive, double characterValue, double speedIps) noexcept;

    /** Produces the output for input sample number `position`, which must equal `readCount`;
        samples up to position + 8 must already be in `inputRing`. The caller advances
        `readCount`. Never returns a non-finite value. */
    float processSample (std::uint64_t position) noexcept { return processCall (position); }

    /** The engine's queue rule for one incoming sample: write it at `writeCount` modulo 32,
        advance `writeCount`, then process `readCount` (and advance it) when more than eight
        samples are queued; otherwise output 0. After a reset every call produces a sample. */
    float pushAndProcess (float x) noexcept { return queueAndProcess (x); }

    /** `processSample` of two channels for the same position at once: their hysteresis chains
        run side by side, which nearly halves the cost of a stereo pair. The results are
        bit-identical to two `processSample` calls. */
    static void processSamplePair (
        TapeCoreChannel& a, TapeCoreChannel& b, std::uint64_t position, float& outA, float& outB) noexcept
    {
        processCallPair (a, b, position, outA, outB);
    }

    /** `pushAndProcess` of two channels; channels whose queues stand at different counts (one
        was reset alone) simply go one after the other. */
    static void pushAndProcessPair (
        TapeCoreChannel& a, TapeCoreChannel& b, float xa, float xb, float& ya, float& yb) noexcept
    {
        queueAndProcessPair (a, b, xa, xb, ya, yb);
    }

    /** The tape core's part of a chunk: each channel's input through its queue and core into
        its output, channels 0 and 1 as a pair. Identical to `pushAndProcess` per channel and
        sample. */
    static void processBlock (TapeCoreChannel* channels,
                              int numChannels,
                              const float* const* input,
                              float* const* output,
                              int numSamples) noexcept;

    /** Brings the signal state to rest, where silence holds it, so that silence in is silence
        out from the first sample: eight zero samples in the queue; the saturator's filters at
        zero and its curve at the operating point; the tape, the stages after it and the
        decimators in the bias tone's steady cycle, reached by running settlingSamples of silence
        from a demagnetised tape; the bias phasor at its start phase; the stages' settings at
        their values, with no glide. Coefficients, filters, per-channel variation and work
        buffers stay. */
    void reset() noexcept;

    /** Copies the end of each decimator stage's delay line into `decimatorHistory1` and
        `decimatorHistory2`. processBlock does so at its end; the per-sample calls leave it to
        the caller, as it copies the whole history. */
    void publishDecimatorHistory() noexcept;

    /** Delay in host samples from an input sample to its output: 40 at 4x, 45 at 8x and 16x. */
    int getLatencySamples() const noexcept;

    //==============================================================================
    // Configuration (prepare)
    double sampleRate = 0.0;
    int oversamplingFactor = 4;
    int tapsPerPhase = tapsPerPhaseCount;
    int decimationStep1 = 1;
    int decimationStep2 = 4;
    bool twoStageDecimation = false;
    double oversampledRate = 0.0;
    double biasFrequency = 0.0;
    /// [phase][tap]; the data model's layout, only read to build phaseTableByTap (which processing reads)
    std::vector<std::array<float, tapsPerPhaseCount>> phaseTable;
    std::vector<float> decimatorTaps1; ///< empty at 4x
    std::vector<float> decimatorTaps2;

    // Stage parameters (prepare and setToneParameters)
    StageInputs stageInputs;
    StageGains stageGains;
    double inputGain = 1.0;
    double biasAmplitude = 0.0;
    double drive = 0.0;
    double characterValue = 100.0;
    double speedIps = 15.0;
    SpeedProfile speedProfile;
    SaturatorCoeffs saturatorCoeffs;
    CharacterCoeffs characterCoeffs;
    ToneCoeffs toneCoeffs;
    double outputSmoothCoeff = 0.0;
    dsp::ShelfCoeffs coreShelf;

    // Per-channel variation (prepare; fixed per channel number)
    std::uint32_t noiseSeed = 0;
    double gainOffsetDb = 0.0;
    double gainWanderDb = 0.0;
    double biasOffset = 0.0;
    double biasWander = 0.0;
    double biasStartPhase = 0.0;

    // State (reset)
    std::array<float, inputRingSize> inputRing{};
    std::uint64_t writeCount = lookAheadSamples;
    std::uint64_t readCount = 0;
    // (the saturator's and the magnetisation stage's states: tapecore::SaturatorState and
    // tapecore::MagnetisationState)
    double satEnvelope = 0.0; ///< the saturator's envelopes, which set its drive for each call
    double compEnvelope = 0.0;
    /// The decimators' histories as the data model lists them, empty at 4x; processing reads
    /// decimatorLine1/2, and these are current only after publishDecimatorHistory.
    std::vector<float> decimatorHistory1;
    std::vector<float> decimatorHistory2;

    // Work buffers (sized by prepare, never resized while processing)
    std::vector<float> upsampled;
    std::vector<float> oversampledOut;
    std::vector<float>
        stage1Out; ///< empty at 4x; sized as the data model lists it, never read (see decimatorLine1)
    std::vector<float> decimatedOut;
    std::vector<float> scratch1; ///< empty at 4x; sized as the data model lists it, never read
    std::vector<float> scratch2; ///< sized as the data model lists it, never read

private:
    static constexpr int maxOversamplingFactor = 16;
    /** How many calls' worth of input each decimator delay line holds beyond its history. */
    static constexpr int decimatorLineCalls = 64;
    /** How many samples the saturator runs ahead of the magnetisation stage, sample by sample. */
    static constexpr int saturatorLead = 1;
    /** The least factor at which the saturator runs over a whole call at once. */
    static constexpr int minSaturatorRun = 8;

    /** The record saturator's values for one call, which follow its envelopes. */
    using SaturatorDrive = tapecore::SaturatorDriveValues<1>;

    /** One oversampled sample's field change, between the stage's input and its hysteresis. */
    using FieldStep = tapecore::FieldStep<1>;

    // The magnetisation stage over a call's steps, compiled with each hysteresis kernel.
    template <typename Ops>
    friend struct MagnetisationSteps;

    // The saturator and the magnetisation stage of two channels side by side (the pair path).
    struct SaturatorPair;
    struct MagnetiserPair;

    /** The magnetisation stage for one call: drift, coefficients and local state. */
    struct MagnetisationKernel : tapecore::MagnetisationState<1>, tapecore::MagnetisationValues<1>
    {
        dsp::ShelfCoeffs shelf;
        bool dominanceActive;
        double dominanceThreshold, dominanceWeight;
        const PowerTable* pow130;
        const PowerTable* pow142;

        void takeDrift (double gain, double bias, double biasAmplitude) noexcept
        {
            gainDrift = gain;
            biasScale = bias * biasAmplitude;
        }

        void holdByBias (const tapecore::BiasHold& hold) noexcept
        {
            dominanceActive = hold.active;
            dominanceThreshold = hold.threshold;
            dominanceWeight = hold.weight;
        }

        FieldStep beginStep (double v, TapeCoreChannel& channel) noexcept;
        double finishStep (const FieldStep& step, double integrated) noexcept;

        // beginFieldStep's parts that a channel alone takes its own way.
        double runShelf (double v) noexcept;
        void choose (FieldStep& step, double d, TapeCoreChannel& channel) noexcept;
    };

    /** The states a run of calls changes before it can tell whether it must fall back: the
        kernels' states, and the saturator's envelopes. */
    struct CoreStates
    {
        SaturatorKernel saturator;
        MagnetisationKernel magnetiser;
        double satEnvelope, compEnvelope;
    };

    float processCall (std::uint64_t position) noexcept;
    /** processCall after canProcess and checkCallInputs. */
    float processCheckedCall (std::uint64_t position) noexcept;
    /** processBlock for a channel without a partner: the checks that hold for a whole block are
        made once. */
    void processBlockAlone (const float* input, float* output, int numSamples) noexcept;

    /** A lone channel takes up to maxStageRunCalls calls, and at most stageRunSamples
        oversampled samples, through each stage in turn (TapeCoreChannelStages.cpp). */
    static constexpr int stageRunSamples = 128;
    static constexpr int maxStageRunCalls = 16;
    // Every call of a run reads its whole up-sampler window from the input ring, and the
    // decimator lines hold a whole run's output.
    static_assert (maxStageRunCalls <= inputRingSize - tapsPerPhaseCount + 1);
    static_assert (maxStageRunCalls <= decimatorLineCalls);

    /** The calls at `positions` (consecutive, their input queued), each stage over all of them
        in turn: bit for bit the calls one by one, which it falls back to when a state turns
        non-finite in the run. */
    void processCallsByStage (const std::uint64_t* positions, float* outputs, int calls) noexcept;
    /** The saturator stage of processCallsByStage: each call's drift, and its saturated samples
        into `saturated` (F per call); `stateSums` gets the first part of guardState's sum at the
        end of each call. */
    void saturateCalls (const std::uint64_t* positions,
                        int calls,
                        double* gainDrifts,
                        double* biasDrifts,
                        float* saturated,
                        double* stateSums) noexcept;
    CoreStates saveCoreStates() const noexcept;
    void restoreCoreStates (const CoreStates&) noexcept;
    static void processCallPair (
        TapeCoreChannel& a, TapeCoreChannel& b, std::uint64_t position, float& outA, float& outB) noexcept;

    /** processBlock for channels 0 and 1: lockstep channels keep their pair kernels, states in
        lanes, from one sample to the next. */
    static void processBlockPair (TapeCoreChannel& a,
                                  TapeCoreChannel& b,
                                  const float* inA,
                                  const float* inB,
                                  float* outA,
                                  float* outB,
                                  int numSamples) noexcept;
    /** The oversampled steps of one call of a pair. */
    static void runPairSteps (SaturatorPair&,
                              MagnetiserPair&,
                              TapeCoreChannel& a,
                              TapeCoreChannel& b,
                              float* windowA,
                              float* windowB) noexcept;
    /** finishCall of both channels, the phasor and the guard on the states in lanes. */
    static void finishPairCall (SaturatorPair&,
                                MagnetiserPair&,
                                TapeCoreChannel& a,
                                TapeCoreChannel& b,
                                float* windowA,
                                float* windowB,
                                float& outA,
                                float& outB) noexcept;

    /** Queues one input sample. */
    void pushInput (float x) noexcept
    {
        inputRing[static_cast<std::size_t> (writeCount % inputRingSize)] = x;
        ++writeCount;
    }

    /** Whether the queue holds the look-ahead the next call needs. */
    bool callDue() const noexcept { return writeCount > readCount + lookAheadSamples; }

    float queueAndProcess (float x) noexcept
    {
        pushInput (x);
        return callDue() ? processCall (readCount++) : 0.0f;
    }

    static void queueAndProcessPair (
        TapeCoreChannel& a, TapeCoreChannel& b, float xa, float xb, float& ya, float& yb) noexcept
    {
        if (a.writeCount != b.writeCount || a.readCount != b.readCount || &a == &b)
        {
            ya = a.queueAndProcess (xa);
            yb = b.queueAndProcess (xb);
            return;
        }

        a.pushInput (xa);
        b.pushInput (xb);

        if (a.callDue())
        {
            processCallPair (a, b, a.readCount, ya, yb);
            ++a.readCount;
            ++b.readCount;
            return;
        }

        ya = 0.0f;
        yb = 0.0f;
    }

    void upsample (std::uint64_t position) noexcept;
    /** Advances the saturator's envelopes by the split band's level and works out the call's
        values; `split` is the split band's state (splitState, or a pair's lane of it). */
    SaturatorDrive followSaturator (double split) noexcept;
    /** followSaturator less the curve's value and slope at the operating point (fq and R). */
    SaturatorDrive followEnvelopes (double split) noexcept;
    /** Runs the channel on silence until the bias tone's cycle is steady, then rewinds the queue. */
    void settleOnSilence() noexcept;

    /** The curve's operating point for the compression amount m and the saturator's level. */
    double operatingPoint (double compression, double saturatorLevel) const noexcept;
    /** The operating point with both envelopes at rest, where silence holds the curve input. */
    double restingOperatingPoint() const noexcept { return operatingPoint (0.0, 0.0); }
    /** followSaturator's fq and R of two drives at once; a and b may be the same. */
    void readCurveAtOperatingPoints (SaturatorDrive& a, SaturatorDrive& b) const noexcept;
    /** The saturator for the next call, its drive followed from the split band's state. */
    SaturatorKernel makeSaturatorKernel() noexcept;
    SaturatorKernel makeSaturatorKernel (const SaturatorDrive&) const noexcept;
    static void setDrive (SaturatorKernel&, const SaturatorDrive&) noexcept;
    void storeSaturatorKernel (const SaturatorKernel&) noexcept;
    MagnetisationKernel makeMagnetisationKernel (double gainDrift, double biasDrift) const noexcept;
    void storeMagnetisationKernel (const MagnetisationKernel&) noexcept;

    /** Whether the settings glide (see setToneParameters). */
    bool gliding() const noexcept { return glide.isActive() || saturatorGlide.isActive(); }
    /** The saturator's coefficients in force: the record's, or a glide's on the way to them. */
    const SaturatorCoeffs& saturatorInForce() const noexcept
    {
        return saturatorGlide.isActive() ? saturatorGlide.coefficientsInForce() : saturatorCoeffs;
    }
    /** Moves the saturator's glide on by one call, its curve input with the operating point. */
    void glideSaturator() noexcept;
    /** Moves the saturator's curve input from the operating point of `before` to the one of the
        coefficients now in force, at the envelopes as they stand. */
    void carryOperatingPoint (const SaturatorCoeffs& before) noexcept;

    /** The magnetisation stage's settings as the coefficient records give them: a glide's
        targets. */
    tapecore::MagnetisationSettings magnetisationTargets() const noexcept;
    /** Moves the magnetisation stage's glide on by one oversampled sample and puts the settings
        in force into the kernel `k` (with the call's bias drift) and into the hysteresis'
        parameters. */
    void glideStep (MagnetisationKernel& k, double biasDrift) noexcept;
    /** At the end of a gliding call: once the glide has arrived, the coefficient records are in
        force again. */
    void finishGlideCall() noexcept;
    /** The hysteresis' gains and tilts from the coefficient records, its cached parameters
        dropped. */
    void takeHysteresisGains() noexcept;
    /** The model's effective parameters for modulation depth d, cached while d repeats. */
    const hysteresis::Params& hysteresisParamsFor (double d) noexcept
    {
        // NaN never equals itself, so a NaN depth is simply recomputed next time.
        if (hysteresisValid && d == hysteresis.d)
            return hysteresis;
        return recomputeHysteresisParams (d);
    }

    /** Whether a field change of |dH| takes two sub-steps with the current parameters. The step
        size never exceeds the base size, so a larger change does whatever it is; most
        bias-driven changes are decided without the step size's two divisions. */
    bool twoSubSteps (double absDH) noexcept
    {
        if (absDH > hysteresis::baseStepSize * hysteresis::quotientMargin)
            return true;
        if (hysteresis.stepSize < 0.0) // once per parameter change, out of the step loop's way
            workOutStepSize();
        return hysteresis::needsTwoSubSteps (absDH, hysteresis.stepSize);
    }

    const hysteresis::Params& recomputeHysteresisParams (double d) noexcept;
    /** Sets the current parameters' step size, which recomputeHysteresisParams leaves unknown. */
    void workOutStepSize() noexcept;
    /** Whether the channel is prepared to process (beginCall's test, which holds or fails for a
        whole preparation). */
    bool canProcess() const noexcept;
    bool beginCall (std::uint64_t position, double& gainDrift, double& biasDrift) noexcept;
    /** beginCall's checks of the public records its caches depend on; they cannot change while
        a block is processed, so the block path checks once per block. */
    void checkCallInputs() noexcept;
    /** beginCall after canProcess and checkCallInputs. */
    void beginCheckedCall (std::uint64_t position, double& gainDrift, double& biasDrift) noexcept;
    /** The drift of the magnetisation stage's gain and bias at host sample `position`. */
    void exactDrift (std::uint64_t position, double& gainDrift, double& biasDrift) noexcept;
    float finishCall (float* window) noexcept;
    /** Where the next `calls` calls' oversampled output goes in the first decimator stage's
        delay line (null without one). */
    float* firstStageWindow (int calls = 1) noexcept;
    /** The decimator stages over `calls` calls' oversampled output at `window`: one output per
        call. */
    void decimate (float* window, int calls, float* outputs) noexcept;
    void guardState (float* window) noexcept;

    // Derived in prepare from the fields above, for the per-sample path.
    bool ready = false; ///< prepared for a usable sample rate
    std::array<float, tapsPerPhaseCount * maxOversamplingFactor> phaseTableByTap{}; ///< [tap][phase]
    double biasStepSin = 0.0; ///< the bias phasor's rotation per oversampled sample
    double biasStepCos = 1.0;
    const dsp::SaturationTable* saturation = nullptr;
    const dsp::LangevinTable* langevinValues = nullptr;
    const PowerTable* pow115 = nullptr;
    const PowerTable* pow130 = nullptr;
    const PowerTable* pow142 = nullptr;

    // The decimator stages' delay lines: the history followed by room for the input of many
    // calls, so that a stage reads its window in place and moves its history only when the
    // line is full. `decimatorHistory1` and `decimatorHistory2` are refreshed from them by
    // publishDecimatorHistory.
    std::vector<float> decimatorLine1; ///< empty at 4x
    std::vector<float> decimatorLine2;
    std::size_t lineFill1 = 0; ///< index of the next new sample; the history ends there
    std::size_t lineFill2 = 0;

    // Caches of pure functions of the state or coefficients; they never change a result.
    std::array<dsp::ValueNoiseCache, 4> noiseCaches{};
    static constexpr std::uint64_t driftNodeSpacing = 32;
    std::uint64_t driftNode = 0; ///< the drift is exact at driftNode and driftNode + driftNodeSpacing
    double gainDriftNodes[2] = {1.0, 1.0};
    double biasDriftNodes[2] = {1.0, 1.0};
    std::uint32_t driftSeed = 0; ///< noiseSeed, sampleRate and variation the nodes were read with
    double driftRate = 0.0;
    std::array<double, 4> driftVariation{};
    bool driftNodesValid = false;
    hysteresis::Params hysteresis{};
    // The gains and tilts the hysteresis' parameters are worked out from: the coefficient
    // records', or a glide's on the way to them.
    StageGains hysteresisGains{};
    double hysteresisOver = 0.0;
    double hysteresisUnder = 0.0;
    bool hysteresisValid = false;

    // The stages' settings on their way to new values after a tone update.
    tapecore::MagnetisationGlide glide;
    tapecore::SaturatorGlide saturatorGlide;
};

} // namespace vantorel::machine
