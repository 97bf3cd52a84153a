#pragma once

#include "HysteresisKernel.h"
#include "TapeCoreMagnetisation.h"

// The magnetisation stage over one call's oversampled steps, with the hysteresis integrated by
// the multiply-adds of `Ops`. MagnetisationSteps.cpp and MagnetisationStepsFma.cpp instantiate
// it, the latter inside its target options (like HysteresisKernel.h) and having included
// TapeCoreMagnetisation.h before them, so the whole step loop compiles together with the
// integration: no call per step, and the stage's state stays in registers.
namespace vantorel::machine
{

template <typename Ops>
struct MagnetisationSteps
{
    /** `saturated` holds the call's saturated samples; with a `leadingSaturator` it is
        filled here instead, the saturator running a few samples ahead of the steps so that
        its work overlaps the hysteresis' serial chain. */
    static void run (TapeCoreChannel& channel,
                     SaturatorKernel* leadingSaturator,
                     double gainDrift,
                     double biasDrift,
                     float* saturated,
                     float* window) noexcept
    {
        TapeCoreChannel::MagnetisationKernel magnetiser =
            channel.makeMagnetisationKernel (gainDrift, biasDrift);
        const dsp::LangevinTable& table = *channel.langevinValues;
        const float* const upsampled = channel.upsampled.data();
        float* const out = channel.oversampledOut.data();
        const int F = channel.oversamplingFactor;
        const int lead = leadingSaturator != nullptr ? std::min (TapeCoreChannel::saturatorLead, F) : 0;
        const auto saturate = [&] (int i)
        { saturated[i] = static_cast<float> (leadingSaturator->process (upsampled[i])); };

        for (int i = 0; i < lead; ++i)
            saturate (i);

        for (int i = 0; i < F; ++i)
        {
            if (lead > 0 && i + lead < F)
                saturate (i + lead);

            const auto step = magnetiser.beginStep (saturated[i], channel);
            const double M =
                step.moves ? hysteresis::integrate<Ops> (table, *step.params, magnetiser.magnetisation,
                                                         magnetiser.previousField, step.dH, step.twoSubSteps,
                                                         magnetiser.magnetisationGuess)
                           : magnetiser.magnetisation;
            const float sample = static_cast<float> (magnetiser.finishStep (step, M));
            out[i] = sample;
            if (window != nullptr)
                window[i] = sample;
        }
        channel.storeMagnetisationKernel (magnetiser);
    }
};

} // namespace vantorel::machine
