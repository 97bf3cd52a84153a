#pragma once

#include "machine/engine/tapecore/magnetisation/HysteresisKernel.h"
#include "machine/engine/tapecore/magnetisation/TapeCoreMagnetisation.h"

// The magnetisation stage over one call's oversampled steps, with the hysteresis integrated by
// the multiply-adds of `Ops`. MagnetisationSteps.cpp and MagnetisationStepsAvx2.cpp instantiate
// it, the latter inside its target options (like HysteresisKernel.h) and having included
// TapeCoreMagnetisation.h before them, so the whole step loop compiles together with the
// integration: no call per step, and the stage's state stays in registers.
namespace vantorel::machine
{

template <typename Ops>
struct MagnetisationSteps
{
    /** `saturated` holds the calls' saturated samples, F per call; with a `leadingSaturator`
        (one call only) it is filled here instead, the saturator running a few samples ahead of
        the steps so that its work overlaps the hysteresis' serial chain. With `saturatorSums`
        (the saturator's part of the guard's sum at each call's end) each call ends with the
        guard's care of the stage's states, and the run stops, returning false, at the first
        call that leaves a state non-finite; without, the caller takes care of them. */
    static bool run (TapeCoreChannel& channel,
                     SaturatorKernel* leadingSaturator,
                     const double* gainDrifts,
                     const double* biasDrifts,
                     float* saturated,
                     float* window,
                     int calls,
                     const double* saturatorSums) noexcept
    {
        // A glide moves the settings at every step (glideStep); it runs in calls taken alone.
        // Its loop is a form of its own, so that the kernel stays in registers in the other.
        if (channel.glide.isActive())
            return steps<true> (channel, leadingSaturator, gainDrifts, biasDrifts, saturated, window, calls,
                                saturatorSums);
        return steps<false> (channel, leadingSaturator, gainDrifts, biasDrifts, saturated, window, calls,
                             saturatorSums);
    }

private:
    template <bool gliding>
    static bool steps (TapeCoreChannel& channel,
                       SaturatorKernel* leadingSaturator,
                       const double* gainDrifts,
                       const double* biasDrifts,
                       float* saturated,
                       float* window,
                       int calls,
                       const double* saturatorSums) noexcept
    {
        TapeCoreChannel::MagnetisationKernel magnetiser =
            channel.makeMagnetisationKernel (gainDrifts[0], biasDrifts[0]);
        const dsp::LangevinTable& table = *channel.langevinValues;
        const float* const upsampled = channel.upsampled.data();
        float* const out = channel.oversampledOut.data();
        const int F = channel.oversamplingFactor;
        const int lead = leadingSaturator != nullptr ? std::min (TapeCoreChannel::saturatorLead, F) : 0;
        const auto saturate = [&] (int i)
        { saturated[i] = static_cast<float> (leadingSaturator->process (upsampled[i])); };

        for (int i = 0; i < lead; ++i)
            saturate (i);

        for (int c = 0; c < calls; ++c)
        {
            if (c > 0)
                magnetiser.takeDrift (gainDrifts[c], biasDrifts[c], channel.biasAmplitude);
            const float* const input = saturated + c * F;
            float* const callWindow = window != nullptr ? window + c * F : nullptr;

            for (int i = 0; i < F; ++i)
            {
                if (lead > 0 && i + lead < F)
                    saturate (i + lead);

                if constexpr (gliding)
                    channel.glideStep (magnetiser, biasDrifts[c]);

                const auto step = magnetiser.beginStep (input[i], channel);
                double M = magnetiser.magnetisation;
                if (step.moving != 0)
                {
                    if constexpr (gliding)
                        M = integrateGliding (table, step, magnetiser, channel.glide.twoStepShare());
                    else
                        M = hysteresis::integrate<Ops> (table, *step.params[0], magnetiser.magnetisation,
                                                        magnetiser.previousField, step.dH,
                                                        step.twoSubSteps != 0, magnetiser.magnetisationGuess);
                }
                const float sample = static_cast<float> (magnetiser.finishStep (step, M));
                out[i] = sample;
                if (callWindow != nullptr)
                    callWindow[i] = sample;
            }

            if (saturatorSums != nullptr)
            {
                tapecore::normaliseBiasPhasor (magnetiser);
                if (!std::isfinite (tapecore::stateSum (magnetiser, saturatorSums[c])))
                {
                    channel.storeMagnetisationKernel (magnetiser);
                    return false;
                }
                tapecore::flushMagnetisationStates (magnetiser);
            }
        }
        channel.storeMagnetisationKernel (magnetiser);
        return true;
    }

    /** The hysteresis of a moving step while the settings glide: where the rule takes one
        sub-step, the glide's share of the two-sub-step result is blended in. */
    static double integrateGliding (const dsp::LangevinTable& table,
                                    const TapeCoreChannel::FieldStep& step,
                                    TapeCoreChannel::MagnetisationKernel& m,
                                    double twoStepShare) noexcept
    {
        const hysteresis::Params& p = *step.params[0];
        const bool rule = step.twoSubSteps != 0;
        if (rule || twoStepShare >= 1.0)
            return hysteresis::integrate<Ops> (table, p, m.magnetisation, m.previousField, step.dH, true,
                                               m.magnetisationGuess);

        const double one = hysteresis::integrate<Ops> (table, p, m.magnetisation, m.previousField, step.dH,
                                                       false, m.magnetisationGuess);
        if (!(twoStepShare > 0.0))
            return one;
        const double two = hysteresis::integrate<Ops> (table, p, m.magnetisation, m.previousField, step.dH,
                                                       true, m.magnetisationGuess);
        return one + (two - one) * twoStepShare;
    }
};

} // namespace vantorel::machine
