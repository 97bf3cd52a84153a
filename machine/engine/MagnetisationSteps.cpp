#include "MagnetisationSteps.h"

#include "HysteresisKernels.h"

namespace vantorel::machine::hysteresis
{
void magnetisePlain (TapeCoreChannel& channel,
                     double gainDrift,
                     double biasDrift,
                     const float* saturated,
                     float* window) noexcept
{
    MagnetisationSteps<PlainOps>::run (channel, gainDrift, biasDrift, saturated, window);
}
} // namespace vantorel::machine::hysteresis
