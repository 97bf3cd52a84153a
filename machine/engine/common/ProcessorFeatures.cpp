#include "machine/engine/common/ProcessorFeatures.h"

namespace vantorel::machine
{

bool processorHasAvx2AndFma() noexcept
{
    // __builtin_cpu_init first: this may be asked from static initialisers, before the runtime
    // has read the processor's features itself.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}

bool avx2VariantsInUse() noexcept
{
    static const bool inUse = processorHasAvx2AndFma();
    return inUse;
}

} // namespace vantorel::machine
