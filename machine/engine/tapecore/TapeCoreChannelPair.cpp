/*
 * Runs two TapeCoreChannel objects through their per-call stages together, keeping each channel's
 * saturator and magnetisation state in one lane of SSE2 double vectors. processCallPair handles a
 * single call: it builds per-channel kernels, packs them into SaturatorPair and MagnetiserPair,
 * runs runPairSteps, then unpacks them before each channel's finishCall. processBlockPair drives a
 * whole block and keeps the pair kernels alive across calls, using finishPairCall in place of
 * finishCall. State returns to the channel fields only when a gliding call interrupts or the block
 * ends, so no channel method that reads those fields may run while the pair kernels hold newer
 * state.
 */
#include "machine/engine/tapecore/TapeCoreChannel.h"

#include "machine/engine/tapecore/PairMath.h"
#include "machine/engine/tapecore/magnetisation/MagnetiserPair.h"
#include "machine/engine/tapecore/saturator/SaturatorPair.h"

#include <cfloat>
#include <cmath>
#include <emmintrin.h>
#include <optional>

// Two channels' per-sample stages side by side, one channel per SSE2 lane: every lane performs
// the single-channel operations in their order (PairMath.h), so the results are bit-identical
// to two processSample calls, for about half the instructions. Each stage's pair kernel stands
// in its stage's folder (SaturatorPair.h, MagnetiserPair.h).
namespace vantorel::machine
{
using namespace tapecore;
using namespace pairmath;

//==============================================================================
void TapeCoreChannel::processCallPair (
    TapeCoreChannel& a, TapeCoreChannel& b, std::uint64_t position, float& outA, float& outB) noexcept
{
    // A gliding channel takes its calls alone.
    if (a.oversamplingFactor != b.oversamplingFactor || &a == &b || a.gliding() || b.gliding())
    {
        // The lane path needs two distinct channels sharing one oversampling factor, because a
        // single loop over F drives both lanes.
        outA = a.processCall (position);
        outB = b.processCall (position);
        return;
    }

    double gainDriftA = 1.0, biasDriftA = 1.0, gainDriftB = 1.0, biasDriftB = 1.0;
    // The drift factors start at 1.0 and are filled in by beginCall; they are later baked into the
    // magnetisation kernels.
    const bool readyA = a.beginCall (position, gainDriftA, biasDriftA);
    const bool readyB = b.beginCall (position, gainDriftB, biasDriftB);
    if (!readyA || !readyB)
    {
        // Unprepared channels output silence, exactly as processSample does.
        outA = readyA ? a.processCall (position) : 0.0f;
        outB = readyB ? b.processCall (position) : 0.0f;
        return;
    }

    // The same per-sample steps as processCall, with the saturator running one sample ahead.
    SaturatorKernel saturatorA = a.makeSaturatorKernel();
    SaturatorKernel saturatorB = b.makeSaturatorKernel();
    // Each kernel copies its channel's state and takes that call's drift factors, so two calls
    // with different drifts give different kernels.
    MagnetisationKernel magnetiserA = a.makeMagnetisationKernel (gainDriftA, biasDriftA);
    MagnetisationKernel magnetiserB = b.makeMagnetisationKernel (gainDriftB, biasDriftB);
    SaturatorPair saturator (saturatorA, saturatorB);
    MagnetiserPair magnetiser (magnetiserA, magnetiserB);
    float* const windowA = a.firstStageWindow();
    float* const windowB = b.firstStageWindow();
    runPairSteps (saturator, magnetiser, a, b, windowA, windowB);

    // Lanes go back into the kernels, then the kernels go back into the channels; finishCall reads
    // the channel fields, so both stores must come first.
    saturator.store (saturatorA, saturatorB);
    magnetiser.store (magnetiserA, magnetiserB);
    a.storeSaturatorKernel (saturatorA);
    b.storeSaturatorKernel (saturatorB);
    a.storeMagnetisationKernel (magnetiserA);
    b.storeMagnetisationKernel (magnetiserB);

    outA = a.finishCall (windowA);
    outB = b.finishCall (windowB);
}

void TapeCoreChannel::runPairSteps (SaturatorPair& saturator,
                                    MagnetiserPair& magnetiser,
                                    TapeCoreChannel& a,
                                    TapeCoreChannel& b,
                                    float* windowA,
                                    float* windowB) noexcept
{
    // Only a's Langevin table is read, and it serves both lanes.
    const dsp::LangevinTable& table = *a.langevinValues;
    const int F = a.oversamplingFactor;
    // As in processCall: the whole call's saturator first from 8x on, one sample ahead at 4x.
    const bool wholeRun = F >= minSaturatorRun;
    // Only the first F entries are used, so F must not exceed maxOversamplingFactor.
    alignas (16) float saturatedA[maxOversamplingFactor], saturatedB[maxOversamplingFactor];
    // Saturates oversampled sample i of both channels at once and splits the two lanes into the
    // per-channel buffers.
    const auto saturate = [&] (int i)
    {
        const auto index = static_cast<std::size_t> (i);
        toFloats (saturator.process (pairmath::lanes (a.upsampled[index], b.upsampled[index])), saturatedA[index],
                  saturatedB[index]);
    };

    // In the lead case, the first min(saturatorLead, F) samples are saturated before the loop.
    // Step i then saturates sample i + saturatorLead, so each sample is saturated before the
    // magnetiser reads it.
    if (wholeRun)
        saturator.run (a.upsampled.data(), b.upsampled.data(), saturatedA, saturatedB, F);
    else
        for (int i = 0; i < std::min (saturatorLead, F); ++i)
            saturate (i);

    for (int i = 0; i < F; ++i)
    {
        if (!wholeRun && i + saturatorLead < F)
            saturate (i + saturatorLead);

        const auto index = static_cast<std::size_t> (i);
        const MagnetiserPair::Step step =
            magnetiser.beginStep (pairmath::lanes (saturatedA[index], saturatedB[index]), a, b);

        // The integration result depends on the step's inputs and the shared table, and finishStep
        // turns it into the two output samples.
        const __m128d integrated = magnetiser.integrate (table, step);
        float sampleA, sampleB;
        toFloats (magnetiser.finishStep (step, integrated), sampleA, sampleB);
        a.oversampledOut[index] = sampleA;
        b.oversampledOut[index] = sampleB;
        // A null window means the channel keeps only oversampledOut for this call.
        if (windowA != nullptr)
            windowA[index] = sampleA;
        if (windowB != nullptr)
            windowB[index] = sampleB;
    }
}

void TapeCoreChannel::finishPairCall (SaturatorPair& saturator,
                                      MagnetiserPair& magnetiser,
                                      TapeCoreChannel& a,
                                      TapeCoreChannel& b,
                                      float* windowA,
                                      float* windowB,
                                      float& outA,
                                      float& outB) noexcept
{
    // finishCall's phasor normalisation and guardState on the states in lanes.
    MagnetiserPair& m = magnetiser;
    // Gets each lane's phasor length. Only lanes longer than minPhasorLength are divided, so a
    // collapsed phasor is never divided by a length near zero.
    const __m128d length =
        _mm_sqrt_pd (_mm_add_pd (_mm_mul_pd (m.biasSin, m.biasSin), _mm_mul_pd (m.biasCos, m.biasCos)));
    const __m128d normalise = _mm_cmpgt_pd (length, splat (minPhasorLength));
    m.biasSin = select (normalise, _mm_div_pd (m.biasSin, length), m.biasSin);
    m.biasCos = select (normalise, _mm_div_pd (m.biasCos, length), m.biasCos);

    SaturatorPair& s = saturator;
    // One sum stands in for every state value: a NaN or infinity in any of them, or a sum that
    // overflows, makes abs(sum) <= DBL_MAX false for that lane.
    __m128d sum = _mm_add_pd (_mm_add_pd (s.lowState, s.splitState), s.smoothState);
    sum = _mm_add_pd (sum, pairmath::lanes (a.satEnvelope, b.satEnvelope));
    sum = _mm_add_pd (sum, pairmath::lanes (a.compEnvelope, b.compEnvelope));
    sum = _mm_add_pd (sum, s.previousCurveInput);
    forEachMagnetisationState (
        [&sum] (StateRole role, __m128d v)
        {
            // Cache states are left out of the check.
            if (role != StateRole::cache)
                sum = _mm_add_pd (sum, v);
        },
        m);

    // movemask is 3 only when both lanes pass, so a failure in either lane sends both channels
    // through guardState.
    if (_mm_movemask_pd (_mm_cmple_pd (pairmath::abs (sum), splat (DBL_MAX))) != 3)
    {
        // A channel restarts its model: rare, so through the channels' own fields.
        s.store (a, b);
        m.store (a, b);
        a.guardState (windowA);
        b.guardState (windowB);
        s.loadState (a, b);
        m.loadState (a, b);
    }
    else
    {
        // Only states marked as decaying are flushed, in both lanes and in the envelopes held on
        // the channels.
        forEachSaturatorState (
            [] (StateRole role, __m128d& v)
            {
                if (role == StateRole::decays)
                    v = flushTinyLanes (v);
            },
            s);
        for (TapeCoreChannel* channel : {&a, &b})
        {
            flushTiny (channel->satEnvelope);
            flushTiny (channel->compEnvelope);
        }
        forEachMagnetisationState (
            [] (StateRole role, __m128d& v)
            {
                if (role == StateRole::decays)
                    v = flushTinyLanes (v);
            },
            m);
    }

    // Decimates one call's window into a single output sample, and a non-finite result is replaced
    // by 0.
    a.decimate (windowA, 1, a.decimatedOut.data());
    b.decimate (windowB, 1, b.decimatedOut.data());
    const float resultA = a.decimatedOut[0];
    const float resultB = b.decimatedOut[0];
    outA = std::isfinite (resultA) ? resultA : 0.0f;
    outB = std::isfinite (resultB) ? resultB : 0.0f;
}

void TapeCoreChannel::processBlockPair (TapeCoreChannel& a,
                                        TapeCoreChannel& b,
                                        const float* inA,
                                        const float* inB,
                                        float* outA,
                                        float* outB,
                                        int numSamples) noexcept
{
    // Whether the channels go in lockstep and process holds for the whole block.
    if (a.writeCount != b.writeCount || a.readCount != b.readCount || &a == &b ||
        a.oversamplingFactor != b.oversamplingFactor || !a.canProcess() || !b.canProcess())
    {
        // Without lockstep counters or a usable pair, each sample goes through queueAndProcessPair
        // on its own.
        for (int i = 0; i < numSamples; ++i)
            queueAndProcessPair (a, b, inA[i], inB[i], outA[i], outB[i]);
        return;
    }

    // The pair kernels live through the block: their fixed values are set up once, and their
    // states stay in lanes, going back to the channels at the end.
    std::optional<SaturatorPair> saturator;
    std::optional<MagnetiserPair> magnetiser;
    // The inputs are checked once for the whole block, which is why the checked variants are used
    // below.
    a.checkCallInputs();
    b.checkCallInputs();

    for (int i = 0; i < numSamples; ++i)
    {
        a.pushInput (inA[i]);
        b.pushInput (inB[i]);

        // Equal counters let a's callDue stand for both channels; samples with no call due output
        // 0.
        if (!a.callDue())
        {
            outA[i] = 0.0f;
            outB[i] = 0.0f;
            continue;
        }

        // The position is taken before the increment, and b's counter advances with a's to stay in
        // lockstep.
        const std::uint64_t position = a.readCount++;
        ++b.readCount;

        if (a.gliding() || b.gliding())
        {
            // A gliding channel takes its calls alone; the pair kernels start afresh after it.
            if (saturator)
            {
                // processCheckedCall reads and writes the channel fields, so the lane states must
                // reach them first. Resetting the kernels makes the next non-gliding call rebuild
                // them from the updated fields.
                saturator->store (a, b);
                magnetiser->store (a, b);
                saturator.reset();
                magnetiser.reset();
            }
            outA[i] = a.processCheckedCall (position);
            outB[i] = b.processCheckedCall (position);
            continue;
        }

        double gainDriftA = 1.0, biasDriftA = 1.0, gainDriftB = 1.0, biasDriftB = 1.0;
        a.beginCheckedCall (position, gainDriftA, biasDriftA);
        b.beginCheckedCall (position, gainDriftB, biasDriftB);

        if (!saturator)
        {
            // This is the first call of the block, or the first after a glide, and it builds the
            // kernels and drive coefficients from the channels.
            saturator.emplace (a.makeSaturatorKernel(), b.makeSaturatorKernel());
            saturator->takeDriveCoefficients (a, b);
            magnetiser.emplace (a.makeMagnetisationKernel (gainDriftA, biasDriftA),
                                b.makeMagnetisationKernel (gainDriftB, biasDriftB));
        }
        else
        {
            // Later calls keep the lane states and update only drive and drift. The bias drift is
            // scaled by each channel's biasAmplitude.
            saturator->followDrive (a, b);
            magnetiser->setDrift (gainDriftA, gainDriftB, biasDriftA * a.biasAmplitude,
                                  biasDriftB * b.biasAmplitude);
            // New coefficient records drop the cached parameters, and the packed ones with them.
            if (!a.hysteresisValid || !b.hysteresisValid)
                magnetiser->packedValid = false;
        }

        float* const windowA = a.firstStageWindow();
        float* const windowB = b.firstStageWindow();
        runPairSteps (*saturator, *magnetiser, a, b, windowA, windowB);
        // finishPairCall replaces finishCall here, so the states stay in lanes between calls.
        finishPairCall (*saturator, *magnetiser, a, b, windowA, windowB, outA[i], outB[i]);
    }

    if (saturator)
    {
        // The block's final lane states reach the channels only here.
        saturator->store (a, b);
        magnetiser->store (a, b);
    }
}

} // namespace vantorel::machine
