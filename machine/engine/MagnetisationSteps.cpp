/*
 * Provides magnetisePlain, the MagnetisationSteps loop instantiated with PlainOps; magnetiseFused
 * takes the same arguments with FusedOps.
 */
#include "MagnetisationSteps.h"

#include "HysteresisKernels.h"

namespace vantorel::machine::hysteresis
{
void magnetisePlain (TapeCoreChannel& channel,
                     SaturatorKernel* leadingSaturator,
                     double gainDrift,
                     double biasDrift,
                     float* saturated,
                     float* window) noexcept
{
    MagnetisationSteps<PlainOps>::run (channel, leadingSaturator, gainDrift, biasDrift, saturated, window);
}
} // namespace vantorel::machine::hysteresis
