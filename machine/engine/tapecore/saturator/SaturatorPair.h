#pragma once

#include "machine/engine/tapecore/PairMath.h"
#include "machine/engine/tapecore/TapeCoreChannel.h"
#include "machine/engine/tapecore/TapeCoreStageConstants.h"
#include "machine/engine/tapecore/saturator/SaturatorCurvePoint.h"
#include "machine/engine/tapecore/saturator/SaturatorDrive.h"
#include "machine/engine/tapecore/saturator/SaturatorSample.h"
#include "machine/engine/tapecore/saturator/SaturatorState.h"
#include "shared/dsp/SaturationTable.h"

#include <emmintrin.h>

// The record saturator of two channels side by side, one channel per SSE2 lane.
// Included by TapeCoreChannelPair.cpp alone, which runs the pair path.
namespace vantorel::machine
{
using namespace tapecore;
using namespace pairmath;

/** SaturatorKernel::process for two channels. */
struct TapeCoreChannel::SaturatorPair : SaturatorState<2>, SaturatorValues<2>
{
    SaturatorPair (const SaturatorKernel& a, const SaturatorKernel& b) noexcept
        : saturation (a.saturation)
        , langevinValues (a.langevinValues)
    {
        forEachSaturatorValue ([] (__m128d& v, double inA, double inB) { v = pairmath::lanes (inA, inB); },
                               *this, a, b);
        loadState (a, b);
    }

    /** The running state back into two kernels or two channels: both name it alike. */
    template <typename Holder>
    void store (Holder& a, Holder& b) const noexcept
    {
        forEachSaturatorState (
            [] (StateRole, const __m128d& v, double& inA, double& inB)
            {
                inA = lane0 (v);
                inB = lane1 (v);
            },
            *this, a, b);
        a.previousAntiderivativeValid = previousAntiderivativeValid[0];
        b.previousAntiderivativeValid = previousAntiderivativeValid[1];
    }

    void setDrive (const SaturatorDrive& a, const SaturatorDrive& b) noexcept
    {
        forEachSaturatorDriveValue ([] (__m128d& v, double inA, double inB) { v = pairmath::lanes (inA, inB); },
                                    *this, a, b);
    }

    /** The coefficients followDrive reads, fixed while the pair lives. */
    void takeDriveCoefficients (const TapeCoreChannel& a, const TapeCoreChannel& b) noexcept
    {
        const SaturatorCoeffs& ca = a.saturatorInForce();
        const SaturatorCoeffs& cb = b.saturatorInForce();
        env1Attack = pairmath::lanes (ca.env1Attack, cb.env1Attack);
        env1Release = pairmath::lanes (ca.env1Release, cb.env1Release);
        env2Attack = pairmath::lanes (ca.env2Attack, cb.env2Attack);
        env2Release = pairmath::lanes (ca.env2Release, cb.env2Release);
        compDepth = pairmath::lanes (ca.compDepth, cb.compDepth);
        depth0 = pairmath::lanes (ca.depth0, cb.depth0);
        blend0 = pairmath::lanes (ca.blend0, cb.blend0);
        drive0 = pairmath::lanes (ca.drive0, cb.drive0);
        softenDepth = pairmath::lanes (ca.softenDepth, cb.softenDepth);
        bias0 = pairmath::lanes (ca.bias0, cb.bias0);
        biasTrack = pairmath::lanes (ca.biasTrack, cb.biasTrack);
        samePowerTable = a.pow115 == b.pow115;
        pow115 = a.pow115;
    }

    /** followSaturator for both channels, lane by lane the same operations, straight into the
        drive's lanes; the channels keep their envelopes. */
    void followDrive (TapeCoreChannel& a, TapeCoreChannel& b) noexcept
    {
        if (!samePowerTable)
        {
            setDrive (a.followSaturator (lane0 (splitState)), b.followSaturator (lane1 (splitState)));
            return;
        }

        DoublePair satEnvelope = pairmath::lanes (a.satEnvelope, b.satEnvelope);
        DoublePair compEnvelope = pairmath::lanes (a.compEnvelope, b.compEnvelope);
        const EnvelopeDrive<2> d =
            tapecore::followEnvelopes<2> (*this, satEnvelope, compEnvelope, DoublePair (splitState), *pow115);
        a.satEnvelope = satEnvelope.lane0();
        b.satEnvelope = satEnvelope.lane1();
        a.compEnvelope = compEnvelope.lane0();
        b.compEnvelope = compEnvelope.lane1();
        A = d.A.v;
        B = d.B.v;
        G = d.G.v;
        H1 = d.H1.v;
        q = d.q.v;

        __m128d slope;
        saturatorCurvePoints (q, fq, slope);
        R = inverseCurveSlope (DoublePair (curveScale), DoublePair (slope)).v;
    }

    /** The running state from two kernels' or two channels' own (see store). */
    template <typename Holder>
    void loadState (const Holder& a, const Holder& b) noexcept
    {
        forEachSaturatorState ([] (StateRole, __m128d& v, double inA, double inB) { v = pairmath::lanes (inA, inB); },
                               *this, a, b);
        previousAntiderivativeValid[0] = a.previousAntiderivativeValid;
        previousAntiderivativeValid[1] = b.previousAntiderivativeValid;
    }

    /** One lane's saturator as a kernel: the call's values and coefficients (its state comes
        from store). */
    SaturatorKernel laneKernel (int lane) const noexcept
    {
        SaturatorKernel k;
        forEachSaturatorValue ([lane] (double& into, const __m128d& v) { into = laneOf (v, lane); }, k, *this);
        k.saturation = saturation;
        k.langevinValues = langevinValues;
        return k;
    }

    /** Each channel's saturator over a call's `count` samples (SaturatorKernel::run): within
        one channel several samples go side by side, which leaves fewer operations than running
        the channels side by side one sample at a time. */
    void run (const float* inA, const float* inB, float* outA, float* outB, int count) noexcept
    {
        SaturatorKernel ka = laneKernel (0);
        SaturatorKernel kb = laneKernel (1);
        store (ka, kb);
        ka.run (inA, outA, count);
        kb.run (inB, outB, count);
        loadState (ka, kb);
    }

    __m128d process (__m128d x) noexcept { return saturateSample<2> (*this, x).v; }

    const dsp::SaturationTable* saturation;
    const dsp::LangevinTable* langevinValues;

    // followDrive's coefficients (takeDriveCoefficients).
    __m128d env1Attack, env1Release, env2Attack, env2Release, compDepth, depth0, blend0, drive0, softenDepth,
        bias0, biasTrack;
    bool samePowerTable = false;
    const PowerTable* pow115 = nullptr;
};

} // namespace vantorel::machine
