#pragma once

#include <immintrin.h>

// The fused multiply-adds of the AVX2/FMA hysteresis. Include it only below a target pragma
// for avx2 and fma, in a file compiled with -ffp-contract=off (see HysteresisKernelsAvx2.cpp):
// each file that does gets its own copy, never shared with code for other processors.
namespace vantorel::machine::hysteresis
{
namespace
{
/** a b + c and c - a b with one rounding. */
struct FusedOps
{
    static double madd (double a, double b, double c) noexcept { return __builtin_fma (a, b, c); }
    static double nmadd (double a, double b, double c) noexcept { return __builtin_fma (-a, b, c); }
    static double msub (double a, double b, double c) noexcept { return __builtin_fma (a, b, -c); }
    static __m128d madd (__m128d a, __m128d b, __m128d c) noexcept { return _mm_fmadd_pd (a, b, c); }
    static __m128d nmadd (__m128d a, __m128d b, __m128d c) noexcept { return _mm_fnmadd_pd (a, b, c); }
    static __m128d msub (__m128d a, __m128d b, __m128d c) noexcept { return _mm_fmsub_pd (a, b, c); }
};
} // namespace
} // namespace vantorel::machine::hysteresis
