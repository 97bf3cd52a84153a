#include "machine/engine/common/ProcessorFeatures.h"

namespace vantorel::machine
{

// __builtin_cpu_init first: these may be asked from static initialisers, before the runtime
// has read the processor's features itself.
bool processorHasAvx() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx");
}

bool processorHasAvx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
}

bool processorHasAvx2AndFma() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}

} // namespace vantorel::machine
