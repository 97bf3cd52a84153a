#pragma once

#include "machine/engine/tapecore/PairMath.h"
#include "machine/engine/tapecore/TapeCoreChannel.h"
#include "machine/engine/tapecore/TapeCoreStageConstants.h"
#include "machine/engine/tapecore/magnetisation/HysteresisKernels.h"
#include "machine/engine/tapecore/magnetisation/MagnetisationState.h"
#include "machine/engine/tapecore/magnetisation/MagnetisationStep.h"

#include <emmintrin.h>

// The magnetisation stage of two channels side by side, one channel per SSE2 lane.
// Included by TapeCoreChannelPair.cpp alone, which runs the pair path.
namespace vantorel::machine
{
using namespace tapecore;
using namespace pairmath;

/** MagnetisationKernel::beginStep and finishStep for two channels; the hysteresis between them
    runs as integratePair. */
struct TapeCoreChannel::MagnetiserPair : MagnetisationState<2>, MagnetisationValues<2>
{
    using Step = tapecore::FieldStep<2>;

    MagnetiserPair (const MagnetisationKernel& a, const MagnetisationKernel& b) noexcept
        : shelfActive{a.shelf.active, b.shelf.active}
        , shelfMask (_mm_castsi128_pd (_mm_set_epi64x (b.shelf.active ? -1 : 0, a.shelf.active ? -1 : 0)))
        , b0 (pairmath::lanes (a.shelf.b0, b.shelf.b0))
        , b1 (pairmath::lanes (a.shelf.b1, b.shelf.b1))
        , b2 (pairmath::lanes (a.shelf.b2, b.shelf.b2))
        , a1 (pairmath::lanes (a.shelf.a1, b.shelf.a1))
        , a2 (pairmath::lanes (a.shelf.a2, b.shelf.a2))
        , dominanceActive{a.dominanceActive, b.dominanceActive}
        , dominanceThreshold{a.dominanceThreshold, b.dominanceThreshold}
        , dominanceWeight{a.dominanceWeight, b.dominanceWeight}
        , pow130 (a.pow130)
        , pow142 (a.pow142)
    {
        forEachMagnetisationValue ([] (__m128d& v, double inA, double inB) { v = pairmath::lanes (inA, inB); },
                                   *this, a, b);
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
        gainDrift = pairmath::lanes (gainDriftA, gainDriftB);
        biasScale = pairmath::lanes (biasScaleA, biasScaleB);
    }

    /** The running state from two kernels' or two channels' own (see store). */
    template <typename Holder>
    void loadState (const Holder& a, const Holder& b) noexcept
    {
        forEachMagnetisationState (
            [] (StateRole, __m128d& v, double inA, double inB) { v = pairmath::lanes (inA, inB); }, *this, a, b);
    }

    /** dsp::runSection in both lanes. */
    __m128d runShelfInBothLanes (__m128d v) noexcept
    {
        const __m128d y = _mm_sub_pd (
            _mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (b0, v), _mm_mul_pd (b1, coreShelfState.x1)),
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
        const __m128d x1 = coreShelfState.x1, x2 = coreShelfState.x2, y1 = coreShelfState.y1,
                      y2 = coreShelfState.y2;
        const __m128d y = runShelfInBothLanes (v);
        coreShelfState.x2 = select (shelfMask, coreShelfState.x2, x2);
        coreShelfState.x1 = select (shelfMask, coreShelfState.x1, x1);
        coreShelfState.y2 = select (shelfMask, coreShelfState.y2, y2);
        coreShelfState.y1 = select (shelfMask, coreShelfState.y1, y1);
        return select (shelfMask, y, v);
    }

    /** The core shelf in the lanes that have it. */
    DoublePair runShelf (DoublePair v) noexcept
    {
        if (shelfActive[0] && shelfActive[1])
            return runShelfInBothLanes (v.v);
        if (shelfActive[0] || shelfActive[1])
            return runShelfInActiveLane (v.v);
        return v;
    }

    Step beginStep (__m128d v, TapeCoreChannel& a, TapeCoreChannel& b) noexcept
    {
        return beginFieldStep<2> (*this, DoublePair (v), a, b);
    }

    /** The channels' parameters for the depths d, and the moving lanes' sub-steps. */
    void choose (Step& step, DoublePair d, TapeCoreChannel& a, TapeCoreChannel& b) noexcept
    {
        // Valid packed parameters for both depths are the channels' cached ones: the depths
        // mostly repeat, and then one comparison settles both lanes.
        if (packedValid && _mm_movemask_pd (_mm_cmpeq_pd (d.v, packedDepth)) == 3)
        {
            step.params[0] = &a.hysteresis;
            step.params[1] = &b.hysteresis;
        }
        else
        {
            step.params[0] = &a.hysteresisParamsFor (d.lane0());
            step.params[1] = &b.hysteresisParamsFor (d.lane1());
            // Repacked when a depth changes (a cached channel's parameters change with it).
            packed = hysteresis::packParams (*step.params[0], *step.params[1]);
            packedDepth = d.v;
            packedValid = true;
            takeStepSizes (a, b);
        }

        const __m128d absDH = pairmath::abs (step.dH.v);
        step.twoSubSteps = stepSizesKnown ? twoSubStepLanes (absDH, stepSizes, stepSizeLimits, step.moving)
                                          : askChannelsForSubSteps (absDH, step.moving, a, b);
    }

    /** The packed parameters' step sizes, which the channels work out when first needed (a
        negative size is not yet known). Once both are known the lanes decide the sub-steps as
        the channels do: their shortcut for changes beyond the base size gives the same answer,
        as a step size never exceeds the base size. */
    void takeStepSizes (const TapeCoreChannel& a, const TapeCoreChannel& b) noexcept
    {
        stepSizes = pairmath::lanes (a.hysteresis.stepSize, b.hysteresis.stepSize);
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
            return kernels.integratePair (table, packed, magnetisation, previousField, step.dH.v,
                                          (step.twoSubSteps & 1) != 0, (step.twoSubSteps & 2) != 0,
                                          magnetisationGuess);

        double M[2] = {lane0 (magnetisation), lane1 (magnetisation)};
        double guesses[2] = {lane0 (magnetisationGuess), lane1 (magnetisationGuess)};
        for (int lane = 0; lane < 2; ++lane)
            if ((step.moving & (1 << lane)) != 0)
                M[lane] = kernels.integrate (table, *step.params[lane], M[lane], laneOf (previousField, lane),
                                             lanes::laneOf (step.dH, lane), (step.twoSubSteps & (1 << lane)) != 0,
                                             guesses[lane]);
        magnetisationGuess = pairmath::lanes (guesses[0], guesses[1]);
        return pairmath::lanes (M[0], M[1]);
    }

    __m128d finishStep (const Step& step, __m128d integrated) noexcept
    {
        return finishFieldStep<2> (*this, step, DoublePair (integrated)).v;
    }

    const hysteresis::Kernels& kernels = hysteresis::activeKernels();
    hysteresis::detail::PairParams packed{};
    __m128d packedDepth = _mm_setzero_pd();
    bool packedValid = false;                  ///< also: both channels' cached parameters are for packedDepth
    __m128d stepSizes = _mm_setzero_pd();      ///< the packed parameters' step sizes
    __m128d stepSizeLimits = _mm_setzero_pd(); ///< stepSizes times the quotient margin
    bool stepSizesKnown = false;
    bool shelfActive[2];
    __m128d shelfMask; ///< all ones in the lanes with the shelf
    __m128d b0, b1, b2, a1, a2;
    bool dominanceActive[2];
    double dominanceThreshold[2], dominanceWeight[2];
    const PowerTable* pow130;
    const PowerTable* pow142;
};

} // namespace vantorel::machine
