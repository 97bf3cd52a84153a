#pragma once

// Every instruction-set family of the engine has the same shape: a plain variant in `X.cpp`, an
// AVX2 variant in `XAvx2.cpp` whose code stands between
//     #pragma GCC push_options
//     #pragma GCC target ("avx2,fma")
// and `#pragma GCC pop_options` (data with initialisers stays outside, so the library's load
// runs plain x86-64), the two named `...Plain` and `...Avx2`, and one `active...` function that
// answers with the AVX2 variant where `avx2VariantsInUse` holds. In the AVX2 files only the
// multiply-adds written as such fuse (see CMakeLists.txt), so that where a family's header
// says so the two variants give the same bits.
namespace vantorel::machine
{

bool processorHasAvx2AndFma() noexcept;

/** Whether the families run their AVX2 variants: the processor has AVX2 and FMA. Asked once,
    the first time any family chooses (possibly from a static initialiser). */
bool avx2VariantsInUse() noexcept;

} // namespace vantorel::machine
