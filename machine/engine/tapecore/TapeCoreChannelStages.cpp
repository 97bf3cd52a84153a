// A lone channel's calls taken through the core stage by stage. Call by call, each stage's
// serial chains (the saturator's filters and drive, the hysteresis) wait for the one before;
// with every stage run over several calls, the processor overlaps the calls' chains instead.
#include "machine/engine/tapecore/TapeCoreChannel.h"

#include "machine/engine/tapecore/magnetisation/HysteresisKernels.h"
#include "machine/engine/tapecore/saturator/SaturatorKernel.h"
#include "machine/engine/tapecore/TapeCoreStageConstants.h"

#include <algorithm>
#include <cmath>

namespace vantorel::machine
{
using namespace tapecore;

void TapeCoreChannel::processCallsByStage (const std::uint64_t* positions, float* outputs, int calls) noexcept
{
    if (calls <= 0)
        return;
    const CoreStates before = saveCoreStates();
    double gainDrifts[maxStageRunCalls], biasDrifts[maxStageRunCalls], stateSums[maxStageRunCalls];
    alignas (32) float saturated[stageRunSamples];

    saturateCalls (positions, calls, gainDrifts, biasDrifts, saturated, stateSums);
    // The magnetisation stage's output goes straight into the decimator's delay line.
    float* const window = firstStageWindow (calls);
    if (!hysteresis::activeKernels().magnetise (*this, nullptr, gainDrifts, biasDrifts, saturated, window,
                                                calls, stateSums))
    {
        // A state turned non-finite: the calls one by one restart the model where they must.
        restoreCoreStates (before);
        for (int c = 0; c < calls; ++c)
            outputs[c] = processCheckedCall (positions[c]);
        return;
    }

    decimate (window, calls, outputs);
    for (int c = 0; c < calls; ++c)
        outputs[c] = std::isfinite (outputs[c]) ? outputs[c] : 0.0f;
}

void TapeCoreChannel::saturateCalls (const std::uint64_t* positions,
                                     int calls,
                                     double* gainDrifts,
                                     double* biasDrifts,
                                     float* saturated,
                                     double* stateSums) noexcept
{
    const int F = oversamplingFactor;
    alignas (32) double x[stageRunSamples], x1[stageRunSamples], split[stageRunSamples];
    alignas (32) double y[stageRunSamples], z[stageRunSamples];
    alignas (32) double inputs[stageRunSamples + 1], integrals[stageRunSamples + 1]; // [0]: the sample before
    double splitBefore[maxStageRunCalls];
    SaturatorRunValues values[maxStageRunCalls];
    SaturatorDrive drives[maxStageRunCalls];
    double lowEnds[maxStageRunCalls], splitEnds[maxStageRunCalls], smoothEnds[maxStageRunCalls];
    double envelopes[maxStageRunCalls][2];

    // Each stage as the call by call path takes it, with guardState's flush at each call's end.
    // The saturator's states carry on from call to call; its drive is each call's own.
    SaturatorKernel k = makeSaturatorKernel (SaturatorDrive{});
    const SaturatorRunKernels& kernels = activeSaturatorRunKernels();

    for (int c = 0; c < calls; ++c)
    {
        beginCheckedCall (positions[c], gainDrifts[c], biasDrifts[c]);
        splitBefore[c] = k.splitState;
        k.filterLowAndSplit (upsampled.data(), x + c * F, x1 + c * F, split + c * F, F);
        lowEnds[c] = k.lowState;
        splitEnds[c] = k.splitState;
        flushTiny (k.lowState);
        flushTiny (k.splitState);
    }

    for (int c = 0; c < calls; ++c)
    {
        drives[c] = followEnvelopes (splitBefore[c]);
        envelopes[c][0] = satEnvelope;
        envelopes[c][1] = compEnvelope;
        flushTiny (satEnvelope);
        flushTiny (compEnvelope);
    }
    for (int c = 0; c < calls; c += 2)
        readCurveAtOperatingPoints (drives[c], drives[std::min (c + 1, calls - 1)]);

    for (int c = 0; c < calls; ++c)
    {
        setDrive (k, drives[c]);
        values[c] = k.runValues();
        kernels.lowBand (values[c], x1 + c * F, split + c * F, y + c * F, F);
    }

    for (int c = 0; c < calls; ++c)
    {
        k.H1 = drives[c].H1;
        k.filterSmooth (y + c * F, z + c * F, F);
        smoothEnds[c] = k.smoothState;
        flushTiny (k.smoothState);
    }

    // The curve's integral at the last input of one call is the one the next call starts from.
    inputs[0] = k.previousCurveInput;
    integrals[0] = k.integralBefore();
    for (int c = 0; c < calls; ++c)
        kernels.curveInputs (values[c], z + c * F, inputs + 1 + c * F, integrals + 1 + c * F, F);
    for (int c = 0; c < calls; ++c)
        kernels.outputs (values[c], x + c * F, x1 + c * F, z + c * F, inputs + 1 + c * F, inputs + c * F,
                         integrals + 1 + c * F, integrals + c * F, saturated + c * F, F);
    k.keepLastCurveInput (inputs, integrals, calls * F);
    storeSaturatorKernel (k);

    // The saturator's part of guardState's sum at each call's end.
    for (int c = 0; c < calls; ++c)
        stateSums[c] = tapecore::saturatorStateSum (lowEnds[c], splitEnds[c], smoothEnds[c], envelopes[c][0],
                                                    envelopes[c][1], inputs[(c + 1) * F]);
}

TapeCoreChannel::CoreStates TapeCoreChannel::saveCoreStates() const noexcept
{
    return {makeSaturatorKernel (SaturatorDrive{}), makeMagnetisationKernel (1.0, 1.0), satEnvelope,
            compEnvelope};
}

void TapeCoreChannel::restoreCoreStates (const CoreStates& s) noexcept
{
    storeSaturatorKernel (s.saturator);
    storeMagnetisationKernel (s.magnetiser);
    satEnvelope = s.satEnvelope;
    compEnvelope = s.compEnvelope;
}

} // namespace vantorel::machine
