// Compiled without -mavx2 and with -ffp-contract=off: the code below the target pragma carries
// the AVX2/FMA target (it runs only where the processor has it), and only the multiply-adds
// written as such are fused, the same ones in the scalar and the pair form.
#include "HysteresisKernels.h"
#include "HysteresisStep.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2,fma")

#include "HysteresisKernel.h"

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

double integrateFused (const dsp::LangevinTable& table,
                       const Params& p,
                       double M,
                       double previousField,
                       double dH,
                       bool twoSteps,
                       double& magnetisationGuess) noexcept
{
    return integrate<FusedOps> (table, p, M, previousField, dH, twoSteps, magnetisationGuess);
}

__m128d integratePairFused (const dsp::LangevinTable& table,
                            const detail::PairParams& p,
                            __m128d M,
                            __m128d field,
                            __m128d dH,
                            bool twoA,
                            bool twoB,
                            __m128d& guess) noexcept
{
    return integratePair<FusedOps> (table, p, M, field, dH, twoA, twoB, guess);
}
} // namespace

#pragma GCC pop_options

const Kernels& fusedKernels() noexcept
{
    static constexpr Kernels fused{&integrateFused, &integratePairFused};
    return fused;
}

} // namespace vantorel::machine::hysteresis
