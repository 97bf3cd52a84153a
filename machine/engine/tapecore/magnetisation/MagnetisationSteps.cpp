/*
 * Runs the magnetisation step loop with the hysteresis integrated by PlainOps, the counterpart of
 * magnetiseAvx2, which uses FusedOps.
 */
#include "machine/engine/tapecore/magnetisation/MagnetisationSteps.h"

#include "machine/engine/tapecore/magnetisation/HysteresisKernels.h"

namespace vantorel::machine::hysteresis
{
bool magnetisePlain (TapeCoreChannel& channel,
                     SaturatorKernel* leadingSaturator,
                     const double* gainDrifts,
                     const double* biasDrifts,
                     float* saturated,
                     float* window,
                     int calls,
                     const double* saturatorSums) noexcept
{
    // Returns false only when saturatorSums is given and a call leaves a state non-finite; the
    // kernel's state is stored back to the channel either way.
    return MagnetisationSteps<PlainOps>::run (channel, leadingSaturator, gainDrifts, biasDrifts, saturated,
                                              window, calls, saturatorSums);
}
} // namespace vantorel::machine::hysteresis
