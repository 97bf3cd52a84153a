#pragma once

// What the processor can run, asked once per kernel family when the library loads: each
// family's fast variant is compiled for these features (target attributes or pragmas) and used
// only where they hold, so the library itself stays plain x86-64.
namespace vantorel::machine
{

bool processorHasAvx() noexcept;
bool processorHasAvx2() noexcept;
bool processorHasAvx2AndFma() noexcept;

} // namespace vantorel::machine
