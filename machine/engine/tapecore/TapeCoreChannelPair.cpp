#include "machine/engine/tapecore/TapeCoreChannel.h"

#include "machine/engine/tapecore/magnetisation/HysteresisKernels.h"
#include "machine/engine/tapecore/PairMath.h"
#include "machine/engine/tapecore/saturator/SaturatorCurvePoint.h"
#include "machine/engine/tapecore/TapeCoreStageConstants.h"
#include "shared/dsp/SaturationTable.h"

#include <cfloat>
#include <cmath>
#include <emmintrin.h>
#include <optional>

// Two channels' per-sample stages side by side, one channel per SSE2 lane: every lane performs
// the single-channel operations in their order (PairMath.h), so the results are bit-identical
// to two processSample calls, for about half the instructions.
namespace vantorel::machine
{
using namespace tapecore;
using namespace pairmath;

namespace
{
__m128d lanes (double a, double b) noexcept
{
    return _mm_set_pd (b, a);
}

/** One lane's value replaced. */
__m128d withLane (__m128d v, int lane, double value) noexcept
{
    return lane == 0 ? _mm_move_sd (v, _mm_set_sd (value)) : _mm_unpacklo_pd (v, _mm_set_sd (value));
}

double laneOf (__m128d v, int lane) noexcept
{
    return lane == 0 ? lane0 (v) : lane1 (v);
}

/** Each lane rounded to float, as the stages hand samples on. */
void toFloats (__m128d v, float& a, float& b) noexcept
{
    const __m128 rounded = _mm_cvtpd_ps (v);
    a = _mm_cvtss_f32 (rounded);
    b = _mm_cvtss_f32 (_mm_shuffle_ps (rounded, rounded, _MM_SHUFFLE (1, 1, 1, 1)));
}
} // namespace

//==============================================================================
/** SaturatorKernel::process for two channels. */
struct TapeCoreChannel::SaturatorPair : SaturatorState<2>
{
    SaturatorPair (const SaturatorKernel& a, const SaturatorKernel& b) noexcept
        : A (lanes (a.A, b.A))
        , B (lanes (a.B, b.B))
        , G (lanes (a.G, b.G))
        , H1 (lanes (a.H1, b.H1))
        , q (lanes (a.q, b.q))
        , fq (lanes (a.fq, b.fq))
        , R (lanes (a.R, b.R))
        , lowCoeff (lanes (a.lowCoeff, b.lowCoeff))
        , lowLoss (lanes (a.lowLoss, b.lowLoss))
        , splitCoeff (lanes (a.splitCoeff, b.splitCoeff))
        , smoothCoeff (lanes (a.smoothCoeff, b.smoothCoeff))
        , curveScale (lanes (a.curveScale, b.curveScale))
        , kneeDepth (lanes (a.kneeDepth, b.kneeDepth))
        , wetMix (lanes (a.wetMix, b.wetMix))
        , outScale (lanes (a.outScale, b.outScale))
        , knee{a.kneeDepth > 0.0, b.kneeDepth > 0.0}
        , saturation (a.saturation)
        , langevinValues (a.langevinValues)
    {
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
        A = lanes (a.A, b.A);
        B = lanes (a.B, b.B);
        G = lanes (a.G, b.G);
        H1 = lanes (a.H1, b.H1);
        q = lanes (a.q, b.q);
        fq = lanes (a.fq, b.fq);
        R = lanes (a.R, b.R);
    }

    /** The coefficients followDrive reads, fixed while the pair lives. */
    void takeDriveCoefficients (const TapeCoreChannel& a, const TapeCoreChannel& b) noexcept
    {
        const SaturatorCoeffs& ca = a.saturatorCoeffs;
        const SaturatorCoeffs& cb = b.saturatorCoeffs;
        env1Attack = lanes (ca.env1Attack, cb.env1Attack);
        env1Release = lanes (ca.env1Release, cb.env1Release);
        env2Attack = lanes (ca.env2Attack, cb.env2Attack);
        env2Release = lanes (ca.env2Release, cb.env2Release);
        compDepth = lanes (ca.compDepth, cb.compDepth);
        depth0 = lanes (ca.depth0, cb.depth0);
        blend0 = lanes (ca.blend0, cb.blend0);
        drive0 = lanes (ca.drive0, cb.drive0);
        softenDepth = lanes (ca.softenDepth, cb.softenDepth);
        bias0 = lanes (ca.bias0, cb.bias0);
        biasTrack = lanes (ca.biasTrack, cb.biasTrack);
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

        const __m128d one = splat (1.0);
        const __m128d e = pairmath::min (pairmath::abs (splitState), splat (maxSaturatorLevel));
        const __m128d satEnvelope =
            pairmath::follow (lanes (a.satEnvelope, b.satEnvelope), e, env1Attack, env1Release);
        const __m128d compEnvelope =
            pairmath::follow (lanes (a.compEnvelope, b.compEnvelope), e, env2Attack, env2Release);
        a.satEnvelope = lane0 (satEnvelope);
        b.satEnvelope = lane1 (satEnvelope);
        a.compEnvelope = lane0 (compEnvelope);
        b.compEnvelope = lane1 (compEnvelope);

        const __m128d level = _mm_div_pd (_mm_sub_pd (compEnvelope, splat (compressionThreshold)),
                                          splat (compressionRange));
        const __m128d m =
            pairmath::min (_mm_mul_pd (compDepth, clamp (level, _mm_setzero_pd(), one)), splat (maxCompression));

        A = _mm_mul_pd (_mm_sub_pd (one, _mm_mul_pd (splat (0.45), m)), depth0);
        B = _mm_mul_pd (_mm_sub_pd (one, _mm_mul_pd (splat (0.22), m)), blend0);
        G = _mm_mul_pd (drive0,
                        _mm_add_pd (_mm_mul_pd (_mm_add_pd (_mm_mul_pd (splat (1.1), satEnvelope), splat (0.25)), A),
                                    one));
        const __m128d soften = power (*pow115, _mm_add_pd (satEnvelope, splat (0.2)));
        H1 = _mm_div_pd (one, _mm_add_pd (_mm_mul_pd (soften, softenDepth), one));

        // std::max (v, lo), which is v < lo ? lo : v.
        const __m128d operatingPoint =
            _mm_sub_pd (_mm_add_pd (_mm_mul_pd (splat (0.45), m), bias0), _mm_mul_pd (satEnvelope, biasTrack));
        q = _mm_max_pd (splat (minOperatingPoint), operatingPoint);

        __m128d slope;
        saturatorCurvePoints (q, fq, slope);
        const __m128d scaledSlope = _mm_mul_pd (curveScale, slope);
        R = select (_mm_cmpgt_pd (scaledSlope, splat (minCurveSlope)), _mm_div_pd (one, scaledSlope),
                    splat (flatCurveInverseSlope));
    }

    /** The running state from two kernels' or two channels' own (see store). */
    template <typename Holder>
    void loadState (const Holder& a, const Holder& b) noexcept
    {
        forEachSaturatorState ([] (StateRole, __m128d& v, double inA, double inB) { v = lanes (inA, inB); },
                               *this, a, b);
        previousAntiderivativeValid[0] = a.previousAntiderivativeValid;
        previousAntiderivativeValid[1] = b.previousAntiderivativeValid;
    }

    /** One lane's saturator as a kernel: the call's values and coefficients (its state comes
        from store). */
    SaturatorKernel laneKernel (int lane) const noexcept
    {
        SaturatorKernel k;
        k.A = laneOf (A, lane);
        k.B = laneOf (B, lane);
        k.G = laneOf (G, lane);
        k.H1 = laneOf (H1, lane);
        k.q = laneOf (q, lane);
        k.fq = laneOf (fq, lane);
        k.R = laneOf (R, lane);
        k.lowCoeff = laneOf (lowCoeff, lane);
        k.lowLoss = laneOf (lowLoss, lane);
        k.splitCoeff = laneOf (splitCoeff, lane);
        k.smoothCoeff = laneOf (smoothCoeff, lane);
        k.curveScale = laneOf (curveScale, lane);
        k.kneeDepth = laneOf (kneeDepth, lane);
        k.wetMix = laneOf (wetMix, lane);
        k.outScale = laneOf (outScale, lane);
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

    __m128d process (__m128d x) noexcept
    {
        const __m128d one = splat (1.0);
        lowState = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (one, lowCoeff), x), _mm_mul_pd (lowCoeff, lowState));
        const __m128d x1 = _mm_sub_pd (x, _mm_mul_pd (lowLoss, lowState));

        splitState =
            _mm_add_pd (_mm_mul_pd (_mm_sub_pd (one, splitCoeff), x1), _mm_mul_pd (splitCoeff, splitState));
        const __m128d lang = langevinValue (*langevinValues, _mm_mul_pd (G, splitState));
        const __m128d y = _mm_add_pd (
            x1, _mm_mul_pd (A, _mm_sub_pd (_mm_div_pd (_mm_mul_pd (splat (3.0), lang), G), splitState)));

        smoothState =
            _mm_add_pd (_mm_mul_pd (_mm_sub_pd (one, smoothCoeff), y), _mm_mul_pd (smoothCoeff, smoothState));
        const __m128d z = _mm_add_pd (smoothState, _mm_mul_pd (_mm_sub_pd (y, smoothState), H1));

        // Antiderivative anti-aliasing; the rare near-equal inputs and unknown integrals go lane
        // by lane as in the scalar kernel.
        const __m128d u = _mm_add_pd (_mm_mul_pd (curveScale, z), q);
        const __m128d difference = _mm_sub_pd (u, previousCurveInput);
        const int nearLanes =
            _mm_movemask_pd (_mm_cmplt_pd (pairmath::abs (difference), splat (nearEqualCurveInputs)));
        const __m128d integralHere = pairmath::lookupAntiderivative (*saturation, u);

        __m128d integralBefore = previousAntiderivative;
        for (int lane = 0; lane < 2; ++lane)
            if (!previousAntiderivativeValid[lane] && (nearLanes & (1 << lane)) == 0)
                integralBefore =
                    withLane (integralBefore, lane,
                              dsp::lookupAntiderivative (*saturation, laneOf (previousCurveInput, lane)));

        __m128d c = _mm_div_pd (_mm_sub_pd (integralHere, integralBefore), difference);
        const __m128d earlierIntegral = previousAntiderivative;
        previousAntiderivative = integralHere;
        previousAntiderivativeValid[0] = previousAntiderivativeValid[1] = true;
        if (nearLanes != 0)
        {
            // The curve itself between two nearly equal inputs; the integral stays unknown.
            for (int lane = 0; lane < 2; ++lane)
            {
                if ((nearLanes & (1 << lane)) == 0)
                    continue;
                const double curveInput = (laneOf (u, lane) + laneOf (previousCurveInput, lane)) / 2.0;
                c = withLane (c, lane, dsp::saturationCurve (curveInput));
                previousAntiderivative =
                    withLane (previousAntiderivative, lane, laneOf (earlierIntegral, lane));
                previousAntiderivativeValid[lane] = false;
            }
        }
        previousCurveInput = u;

        __m128d s = _mm_mul_pd (_mm_sub_pd (c, fq), R);

        // The knee acts on positive excursions only.
        if (knee[0] || knee[1])
        {
            for (int lane = 0; lane < 2; ++lane)
            {
                const double zLane = laneOf (z, lane);
                if (knee[lane] && zLane > kneeStart)
                {
                    const double k = softplus (kneeSharpness * (zLane - kneeCentre)) / kneeSharpness;
                    s = withLane (s, lane, laneOf (s, lane) - laneOf (kneeDepth, lane) * (k * k));
                }
            }
        }

        const __m128d wet = _mm_sub_pd (
            _mm_mul_pd (outScale, _mm_add_pd (_mm_mul_pd (_mm_sub_pd (one, B), z), _mm_mul_pd (B, s))), x1);
        return _mm_add_pd (x, _mm_mul_pd (wetMix, wet));
    }

    __m128d A, B, G, H1, q, fq, R;
    __m128d lowCoeff, lowLoss, splitCoeff, smoothCoeff, curveScale, kneeDepth, wetMix, outScale;
    bool knee[2];
    const dsp::SaturationTable* saturation;
    const dsp::LangevinTable* langevinValues;

    // followDrive's coefficients (takeDriveCoefficients).
    __m128d env1Attack, env1Release, env2Attack, env2Release, compDepth, depth0, blend0, drive0, softenDepth,
        bias0, biasTrack;
    bool samePowerTable = false;
    const PowerTable* pow115 = nullptr;
};

//==============================================================================
/** MagnetisationKernel::beginStep and finishStep for two channels; the hysteresis between them
    runs as integratePair. */
struct TapeCoreChannel::MagnetiserPair : MagnetisationState<2>
{
    struct Step
    {
        __m128d h, bias, H, dH;
        const hysteresis::Params* params[2];
        int moving;      ///< lane bits: the lanes whose field changes
        int twoSubSteps; ///< lane bits: the moving lanes that take two sub-steps
    };

    MagnetiserPair (const MagnetisationKernel& a, const MagnetisationKernel& b) noexcept
        : inputGain (lanes (a.inputGain, b.inputGain))
        , gainDrift (lanes (a.gainDrift, b.gainDrift))
        , biasScale (lanes (a.biasScale, b.biasScale))
        , biasStepSin (lanes (a.biasStepSin, b.biasStepSin))
        , biasStepCos (lanes (a.biasStepCos, b.biasStepCos))
        , shelfActive{a.shelf.active, b.shelf.active}
        , shelfMask (_mm_castsi128_pd (_mm_set_epi64x (b.shelf.active ? -1 : 0, a.shelf.active ? -1 : 0)))
        , b0 (lanes (a.shelf.b0, b.shelf.b0))
        , b1 (lanes (a.shelf.b1, b.shelf.b1))
        , b2 (lanes (a.shelf.b2, b.shelf.b2))
        , a1 (lanes (a.shelf.a1, b.shelf.a1))
        , a2 (lanes (a.shelf.a2, b.shelf.a2))
        , levelAttack (lanes (a.levelAttack, b.levelAttack))
        , levelRelease (lanes (a.levelRelease, b.levelRelease))
        , modDepth (lanes (a.modDepth, b.modDepth))
        , levelCompDepth (lanes (a.levelCompDepth, b.levelCompDepth))
        , toneAttack (lanes (a.toneAttack, b.toneAttack))
        , toneRelease (lanes (a.toneRelease, b.toneRelease))
        , toneSmooth (lanes (a.toneSmooth, b.toneSmooth))
        , toneDepth (lanes (a.toneDepth, b.toneDepth))
        , outputSmoothCoeff (lanes (a.outputSmoothCoeff, b.outputSmoothCoeff))
        , dominanceActive{a.dominanceActive, b.dominanceActive}
        , anyDominance (a.dominanceActive || b.dominanceActive)
        , dominanceThreshold{a.dominanceThreshold, b.dominanceThreshold}
        , dominanceWeight{a.dominanceWeight, b.dominanceWeight}
        , pow130 (a.pow130)
        , pow142 (a.pow142)
    {
        loadState (a, b);
    }

    /** The running state back into two kernels or two channels. */
    template <typename Holder>
    void store (Holder& a, Holder& b) const noexcept
    {
        forEachMagnetisationState (
            [] (StateRole, const __m128d& v, double& inA, double& inB)
            {
                inA = lane0 (v);
                inB = lane1 (v);
            },
            *this, a, b);
    }

    void setDrift (double gainDriftA, double gainDriftB, double biasScaleA, double biasScaleB) noexcept
    {
        gainDrift = lanes (gainDriftA, gainDriftB);
        biasScale = lanes (biasScaleA, biasScaleB);
    }

    /** The running state from two kernels' or two channels' own (see store). */
    template <typename Holder>
    void loadState (const Holder& a, const Holder& b) noexcept
    {
        forEachMagnetisationState ([] (StateRole, __m128d& v, double inA, double inB) { v = lanes (inA, inB); },
                                   *this, a, b);
    }

    /** dsp::runSection in both lanes. */
    __m128d runShelf (__m128d v) noexcept
    {
        const __m128d y =
            _mm_sub_pd (_mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (b0, v), _mm_mul_pd (b1, coreShelfState.x1)),
                                                _mm_mul_pd (b2, coreShelfState.x2)),
                                    _mm_mul_pd (a1, coreShelfState.y1)),
                        _mm_mul_pd (a2, coreShelfState.y2));
        coreShelfState.x2 = coreShelfState.x1;
        coreShelfState.x1 = v;
        coreShelfState.y2 = coreShelfState.y1;
        coreShelfState.y1 = y;
        return y;
    }

    /** runShelf where only one lane has the shelf: the other keeps its sample and state. */
    __m128d runShelfInActiveLane (__m128d v) noexcept
    {
        const __m128d x1 = coreShelfState.x1, x2 = coreShelfState.x2, y1 = coreShelfState.y1, y2 = coreShelfState.y2;
        const __m128d y = runShelf (v);
        coreShelfState.x2 = select (shelfMask, coreShelfState.x2, x2);
        coreShelfState.x1 = select (shelfMask, coreShelfState.x1, x1);
        coreShelfState.y2 = select (shelfMask, coreShelfState.y2, y2);
        coreShelfState.y1 = select (shelfMask, coreShelfState.y1, y1);
        return select (shelfMask, y, v);
    }

    Step beginStep (__m128d v, TapeCoreChannel& a, TapeCoreChannel& b) noexcept
    {
        if (shelfActive[0] && shelfActive[1])
            v = runShelf (v);
        else if (shelfActive[0] || shelfActive[1])
            v = runShelfInActiveLane (v);

        Step step;
        step.h = _mm_mul_pd (_mm_mul_pd (v, inputGain), gainDrift);

        // The bias is read before this sample's rotation of the phasor.
        step.bias = _mm_mul_pd (biasScale, biasSin);
        const __m128d oldSin = biasSin;
        biasSin = _mm_add_pd (_mm_mul_pd (oldSin, biasStepCos), _mm_mul_pd (biasCos, biasStepSin));
        biasCos = _mm_sub_pd (_mm_mul_pd (biasCos, biasStepCos), _mm_mul_pd (oldSin, biasStepSin));
        step.H = _mm_add_pd (step.h, step.bias);

        levelEnvelope =
            pairmath::follow (levelEnvelope, pairmath::min (pairmath::abs (step.h), splat (levelCeiling)),
                              levelAttack, levelRelease);
        const __m128d d = _mm_mul_pd (
            pairmath::min (_mm_mul_pd (splat (modulationLevelScale), levelEnvelope), splat (1.0)), modDepth);
        // Valid packed parameters for both depths are the channels' cached ones: the depths
        // mostly repeat, and then one comparison settles both lanes.
        if (packedValid && _mm_movemask_pd (_mm_cmpeq_pd (d, packedDepth)) == 3)
        {
            step.params[0] = &a.hysteresis;
            step.params[1] = &b.hysteresis;
        }
        else
        {
            step.params[0] = &a.hysteresisParamsFor (lane0 (d));
            step.params[1] = &b.hysteresisParamsFor (lane1 (d));
            // Repacked when a depth changes (a cached channel's parameters change with it).
            packed = hysteresis::packParams (*step.params[0], *step.params[1]);
            packedDepth = d;
            packedValid = true;
            takeStepSizes (a, b);
        }

        step.dH = _mm_sub_pd (step.H, previousField);
        const __m128d absDH = pairmath::abs (step.dH);
        step.moving = _mm_movemask_pd (_mm_cmpge_pd (absDH, splat (minFieldChange)));
        step.twoSubSteps = stepSizesKnown ? twoSubStepLanes (absDH, stepSizes, stepSizeLimits, step.moving)
                                          : askChannelsForSubSteps (absDH, step.moving, a, b);
        return step;
    }

    /** The packed parameters' step sizes, which the channels work out when first needed (a
        negative size is not yet known). Once both are known the lanes decide the sub-steps as
        the channels do: their shortcut for changes beyond the base size gives the same answer,
        as a step size never exceeds the base size. */
    void takeStepSizes (const TapeCoreChannel& a, const TapeCoreChannel& b) noexcept
    {
        stepSizes = lanes (a.hysteresis.stepSize, b.hysteresis.stepSize);
        stepSizesKnown = _mm_movemask_pd (_mm_cmplt_pd (stepSizes, _mm_setzero_pd())) == 0;
        stepSizeLimits = _mm_mul_pd (stepSizes, splat (hysteresis::quotientMargin));
    }

    /** The channels decide (and work out their step sizes) until both step sizes are known. */
    int askChannelsForSubSteps (__m128d absDH, int moving, TapeCoreChannel& a, TapeCoreChannel& b) noexcept
    {
        int result = 0;
        if ((moving & 1) != 0 && a.twoSubSteps (lane0 (absDH)))
            result |= 1;
        if ((moving & 2) != 0 && b.twoSubSteps (lane1 (absDH)))
            result |= 2;
        takeStepSizes (a, b);
        return result;
    }

    /** The hysteresis between the two halves: each lane that moves integrates. */
    __m128d integrate (const dsp::LangevinTable& table, const Step& step) noexcept
    {
        if (step.moving == 3)
            return kernels.integratePair (table, packed, magnetisation, previousField, step.dH,
                                          (step.twoSubSteps & 1) != 0, (step.twoSubSteps & 2) != 0, magnetisationGuess);

        double M[2] = {lane0 (magnetisation), lane1 (magnetisation)};
        double guesses[2] = {lane0 (magnetisationGuess), lane1 (magnetisationGuess)};
        for (int lane = 0; lane < 2; ++lane)
            if ((step.moving & (1 << lane)) != 0)
                M[lane] = kernels.integrate (table, *step.params[lane], M[lane], laneOf (previousField, lane),
                                             laneOf (step.dH, lane), (step.twoSubSteps & (1 << lane)) != 0,
                                             guesses[lane]);
        magnetisationGuess = lanes (guesses[0], guesses[1]);
        return lanes (M[0], M[1]);
    }

    __m128d finishStep (const Step& step, __m128d integrated) noexcept
    {
        // Lanes that do not move keep their magnetisation.
        if (step.moving != 3 || anyDominance)
        {
            double M[2] = {lane0 (magnetisation), lane1 (magnetisation)};
            for (int lane = 0; lane < 2; ++lane)
            {
                if ((step.moving & (1 << lane)) == 0)
                    continue;
                const double moved = laneOf (integrated, lane);
                M[lane] = dominanceActive[lane]
                              ? holdBackByBias (moved, M[lane], step.params[lane]->Ms, laneOf (step.h, lane),
                                                laneOf (step.bias, lane), dominanceThreshold[lane],
                                                dominanceWeight[lane])
                              : moved;
            }
            magnetisation = lanes (M[0], M[1]);
        }
        else
        {
            magnetisation = integrated;
        }
        previousField = step.H;

        const __m128d one = splat (1.0);
        const __m128d zero = _mm_setzero_pd();
        __m128d sig = magnetisation;

        // Treble loss; a lane whose divisor would be 1 adds the difference back undivided.
        toneEnvelope =
            pairmath::follow (toneEnvelope, pairmath::min (pairmath::abs (step.h), splat (toneLevelCeiling)),
                              toneAttack, toneRelease);
        toneLowState = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (one, toneSmooth), sig),
                                   _mm_mul_pd (toneSmooth, toneLowState));
        const __m128d pTone = clamp (
            _mm_div_pd (_mm_sub_pd (toneEnvelope, splat (toneThreshold)), splat (toneRange)), zero, one);
        const __m128d toneDivides = _mm_cmpgt_pd (pTone, zero);
        const __m128d toneDifference = _mm_sub_pd (sig, toneLowState);
        if (_mm_movemask_pd (toneDivides) != 0)
        {
            const __m128d divisor = _mm_add_pd (_mm_mul_pd (power (*pow130, pTone), toneDepth), one);
            sig = select (toneDivides, _mm_add_pd (toneLowState, _mm_div_pd (toneDifference, divisor)),
                          _mm_add_pd (toneLowState, toneDifference));
        }
        else
        {
            sig = _mm_add_pd (toneLowState, toneDifference);
        }

        // Level compression.
        const __m128d pLevel = clamp (
            _mm_div_pd (_mm_sub_pd (levelEnvelope, splat (levelCompThreshold)), splat (levelCompRange)), zero,
            one);
        const __m128d levelDivides = _mm_cmpgt_pd (pLevel, zero);
        if (_mm_movemask_pd (levelDivides) != 0)
        {
            const __m128d divisor = _mm_add_pd (_mm_mul_pd (power (*pow142, pLevel), levelCompDepth), one);
            sig = select (levelDivides, _mm_div_pd (sig, divisor), sig);
        }

        outputState = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (one, outputSmoothCoeff), sig),
                                  _mm_mul_pd (outputSmoothCoeff, outputState));
        return outputState;
    }

    const hysteresis::Kernels& kernels = hysteresis::activeKernels();
    hysteresis::detail::PairParams packed{};
    __m128d packedDepth = _mm_setzero_pd();
    bool packedValid = false;                  ///< also: both channels' cached parameters are for packedDepth
    __m128d stepSizes = _mm_setzero_pd();      ///< the packed parameters' step sizes
    __m128d stepSizeLimits = _mm_setzero_pd(); ///< stepSizes times the quotient margin
    bool stepSizesKnown = false;
    __m128d inputGain, gainDrift, biasScale, biasStepSin, biasStepCos;
    bool shelfActive[2];
    __m128d shelfMask; ///< all ones in the lanes with the shelf
    __m128d b0, b1, b2, a1, a2;
    __m128d levelAttack, levelRelease, modDepth, levelCompDepth;
    __m128d toneAttack, toneRelease, toneSmooth, toneDepth, outputSmoothCoeff;
    bool dominanceActive[2];
    bool anyDominance;
    double dominanceThreshold[2], dominanceWeight[2];
    const PowerTable* pow130;
    const PowerTable* pow142;
};

//==============================================================================
void TapeCoreChannel::processCallPair (
    TapeCoreChannel& a, TapeCoreChannel& b, std::uint64_t position, float& outA, float& outB) noexcept
{
    if (a.oversamplingFactor != b.oversamplingFactor || &a == &b)
    {
        outA = a.processCall (position);
        outB = b.processCall (position);
        return;
    }

    double gainDriftA = 1.0, biasDriftA = 1.0, gainDriftB = 1.0, biasDriftB = 1.0;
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
    MagnetisationKernel magnetiserA = a.makeMagnetisationKernel (gainDriftA, biasDriftA);
    MagnetisationKernel magnetiserB = b.makeMagnetisationKernel (gainDriftB, biasDriftB);
    SaturatorPair saturator (saturatorA, saturatorB);
    MagnetiserPair magnetiser (magnetiserA, magnetiserB);
    float* const windowA = a.firstStageWindow();
    float* const windowB = b.firstStageWindow();
    runPairSteps (saturator, magnetiser, a, b, windowA, windowB);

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
    const dsp::LangevinTable& table = *a.langevinValues;
    const int F = a.oversamplingFactor;
    // As in processCall: the whole call's saturator first from 8x on, one sample ahead at 4x.
    const bool wholeRun = F >= minSaturatorRun;
    alignas (16) float saturatedA[maxOversamplingFactor], saturatedB[maxOversamplingFactor];
    const auto saturate = [&] (int i)
    {
        const auto index = static_cast<std::size_t> (i);
        toFloats (saturator.process (lanes (a.upsampled[index], b.upsampled[index])), saturatedA[index],
                  saturatedB[index]);
    };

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
        const MagnetiserPair::Step step = magnetiser.beginStep (lanes (saturatedA[index], saturatedB[index]), a, b);

        const __m128d integrated = magnetiser.integrate (table, step);
        float sampleA, sampleB;
        toFloats (magnetiser.finishStep (step, integrated), sampleA, sampleB);
        a.oversampledOut[index] = sampleA;
        b.oversampledOut[index] = sampleB;
        if (windowA != nullptr)
            windowA[index] = sampleA;
        if (windowB != nullptr)
            windowB[index] = sampleB;
    }
}

namespace
{
/** flushTiny in both lanes: |v| below the threshold becomes +0. */
__m128d flushTinyLanes (__m128d v) noexcept
{
    return _mm_andnot_pd (_mm_cmplt_pd (pairmath::abs (v), splat (stateFlushThreshold)), v);
}
} // namespace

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
    const __m128d length =
        _mm_sqrt_pd (_mm_add_pd (_mm_mul_pd (m.biasSin, m.biasSin), _mm_mul_pd (m.biasCos, m.biasCos)));
    const __m128d normalise = _mm_cmpgt_pd (length, splat (minPhasorLength));
    m.biasSin = select (normalise, _mm_div_pd (m.biasSin, length), m.biasSin);
    m.biasCos = select (normalise, _mm_div_pd (m.biasCos, length), m.biasCos);

    SaturatorPair& s = saturator;
    __m128d sum = _mm_add_pd (_mm_add_pd (s.lowState, s.splitState), s.smoothState);
    sum = _mm_add_pd (sum, lanes (a.satEnvelope, b.satEnvelope));
    sum = _mm_add_pd (sum, lanes (a.compEnvelope, b.compEnvelope));
    sum = _mm_add_pd (sum, s.previousCurveInput);
    forEachMagnetisationState (
        [&sum] (StateRole role, __m128d v)
        {
            if (role != StateRole::cache)
                sum = _mm_add_pd (sum, v);
        },
        m);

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
        for (int i = 0; i < numSamples; ++i)
            queueAndProcessPair (a, b, inA[i], inB[i], outA[i], outB[i]);
        return;
    }

    // The pair kernels live through the block: their fixed values are set up once, and their
    // states stay in lanes, going back to the channels at the end.
    std::optional<SaturatorPair> saturator;
    std::optional<MagnetiserPair> magnetiser;
    a.checkCallInputs();
    b.checkCallInputs();

    for (int i = 0; i < numSamples; ++i)
    {
        a.pushInput (inA[i]);
        b.pushInput (inB[i]);

        if (!a.callDue())
        {
            outA[i] = 0.0f;
            outB[i] = 0.0f;
            continue;
        }

        const std::uint64_t position = a.readCount++;
        ++b.readCount;

        double gainDriftA = 1.0, biasDriftA = 1.0, gainDriftB = 1.0, biasDriftB = 1.0;
        a.beginCheckedCall (position, gainDriftA, biasDriftA);
        b.beginCheckedCall (position, gainDriftB, biasDriftB);

        if (!saturator)
        {
            saturator.emplace (a.makeSaturatorKernel(), b.makeSaturatorKernel());
            saturator->takeDriveCoefficients (a, b);
            magnetiser.emplace (a.makeMagnetisationKernel (gainDriftA, biasDriftA),
                                b.makeMagnetisationKernel (gainDriftB, biasDriftB));
        }
        else
        {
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
        finishPairCall (*saturator, *magnetiser, a, b, windowA, windowB, outA[i], outB[i]);
    }

    if (saturator)
    {
        saturator->store (a, b);
        magnetiser->store (a, b);
    }
}

} // namespace vantorel::machine
