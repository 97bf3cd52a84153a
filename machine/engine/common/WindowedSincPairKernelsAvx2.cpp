/*
 * Provides the AVX2 and FMA form of the paired windowed-sinc steps, packing either two samples'
 * interleaved reads or two taps of one sample's two reads into four-lane vectors. A table of
 * per-tap factors, each duplicated for both reads, is built once at static initialisation and read
 * by the weight step with aligned loads. The trig step evaluates Taylor series from boundedTrig's
 * coefficients four lanes at a time and passes a trailing odd sample to the plain variant. The sum
 * step gathers four ring entries per tap and accumulates them in tap order.
 */
#include "machine/engine/common/WindowedSincPairKernels.h"

#include "machine/engine/common/WindowedSinc.h"

#include <immintrin.h>

namespace vantorel::machine
{
namespace
{
using namespace windowedSinc;

/** The per-tap factors, each repeated for both reads, so that one 256-bit vector holds two taps
    of two reads. */
struct DuplicatedTapFactors
{
    // Rows t and t + 1 form four contiguous doubles, which is why each array is aligned to 32
    // bytes and read with _mm256_load_pd at even t.
    alignas (32) double offset[numTaps][2], cosine[numTaps][2], sine[numTaps][2], sign[numTaps][2];

    DuplicatedTapFactors() noexcept
    {
        // The same calls as WindowedSincOffsetAngles, so the same values.
        for (int t = 0; t < numTaps; ++t)
        {
            const int o = firstTapOffset + t;
            // o is the tap's offset from the sample; the window angle for it is pi o / halfWidth.
            const double angle = pi * o / halfWidth;

            for (int l = 0; l < 2; ++l)
            {
                offset[t][l] = static_cast<double> (o);
                cosine[t][l] = std::cos (angle);
                sine[t][l] = std::sin (angle);
                // The sign is (-1) to the power o, which holds for negative o as well because
                // two's complement keeps the low bit's parity.
                sign[t][l] = (o & 1) == 0 ? 1.0 : -1.0;
            }
        }
    }
};

// A namespace-scope constant, filled once by its constructor during static initialisation.
const DuplicatedTapFactors tapFactors;

} // namespace
} // namespace vantorel::machine

#pragma GCC push_options
#pragma GCC target("avx2,fma")

namespace vantorel::machine
{
namespace
{
using namespace windowedSinc;

// The polynomials of boundedTrig, four lanes at a time in the same order.
struct Quad
{
    __m256d v;
};

inline Quad operator+ (Quad a, Quad b) noexcept
{
    return {_mm256_add_pd (a.v, b.v)};
}
inline Quad operator* (Quad a, Quad b) noexcept
{
    return {_mm256_mul_pd (a.v, b.v)};
}

template <int firstPower, int lastPower>
inline Quad series (Quad x2) noexcept
{
    // The coefficient of x to the power firstPower; the recursion nests in Horner form, c0 + x2
    // (c2 + x2 (... c12)) for series<0, 12>, and unrolls entirely at compile time.
    const Quad c{_mm256_set1_pd (boundedTrig::detail::taylorCoefficient (firstPower))};

    if constexpr (firstPower >= lastPower)
        return c;
    else
        return c + x2 * series<firstPower + 2, lastPower> (x2);
}

void trigAvx2 (const double* frac, double* sinFrac, double* windowCos, double* windowSin, int count) noexcept
{
    const __m256d piQuad = _mm256_set1_pd (pi), one = _mm256_set1_pd (1.0),
                  width = _mm256_set1_pd (halfWidth);
    int i = 0;

    // Four doubles hold two samples' two reads, so each pass takes two samples; with count 5 the
    // loop runs at i = 0 and 4 and stops at i = 8, leaving one sample (count - i / 2 = 1).
    for (; i + 4 <= 2 * count; i += 4)
    {
        const __m256d f = _mm256_loadu_pd (frac + i);
        // std::min (f, 1 - f) is (1 - f < f) ? 1 - f : f, which minpd (1 - f, f) gives.
        const Quad x{_mm256_mul_pd (piQuad, _mm256_min_pd (_mm256_sub_pd (one, f), f))};
        const Quad a{_mm256_div_pd (_mm256_mul_pd (piQuad, f), width)};
        const Quad a2 = a * a;
        // Multiplying series<1, 21> in x squared by x gives the odd powers c1 x + c3 x^3 + ... +
        // c21 x^21.
        _mm256_storeu_pd (sinFrac + i, (x * series<1, 21> (x * x)).v);
        _mm256_storeu_pd (windowCos + i, series<0, 12> (a2).v);
        _mm256_storeu_pd (windowSin + i, (a * series<1, 13> (a2)).v);
    }

    // An odd last sample as the plain variant takes it.
    windowedSincPairKernelsPlain.trig (frac + i, sinFrac + i, windowCos + i, windowSin + i, count - i / 2);
}

inline __m256d bothHalves (const double* pair) noexcept
{
    // Repeats one sample's two reads in both 128-bit halves, matching the factor rows where the
    // low half is tap t and the high half is tap t + 1.
    return _mm256_broadcast_pd (reinterpret_cast<const __m128d*> (pair));
}

void weightsAvx2 (const double* frac,
                  const double* sinFrac,
                  const double* windowCos,
                  const double* windowSin,
                  double (*weights)[2]) noexcept
{
    const auto& k = tapFactors;
    const __m256d half = _mm256_set1_pd (0.5), piQuad = _mm256_set1_pd (pi);
    const __m256d f = bothHalves (frac), s = bothHalves (sinFrac), c = bothHalves (windowCos),
                  w = bothHalves (windowSin);

    static_assert (numTaps % 2 == 0);

    // Each pass fills weights[t] and weights[t + 1] with one aligned 256-bit store; the even
    // numTaps that the static_assert demands keeps the last pair inside the array.
    for (int t = 0; t < numTaps; t += 2)
    {
        const __m256d delta = _mm256_sub_pd (f, _mm256_load_pd (k.offset[t]));
        const __m256d turned = _mm256_add_pd (_mm256_mul_pd (c, _mm256_load_pd (k.cosine[t])),
                                              _mm256_mul_pd (w, _mm256_load_pd (k.sine[t])));
        const __m256d window = _mm256_add_pd (half, _mm256_mul_pd (half, turned));
        const __m256d sinc =
            _mm256_div_pd (_mm256_mul_pd (_mm256_load_pd (k.sign[t]), s), _mm256_mul_pd (piQuad, delta));
        _mm256_store_pd (weights[t], _mm256_mul_pd (window, sinc));
    }
}

void sumsAvx2 (const double (*weightsA)[2],
               const double (*weightsB)[2],
               const std::int64_t* firstA,
               const std::int64_t* firstB,
               const float* const* rings,
               std::int64_t mask,
               double* weightSums,
               double* valueSums) noexcept
{
    const float* const left = rings[0];
    const float* const right = rings[1];
    __m256d weightSum = _mm256_setzero_pd(), valueSum = _mm256_setzero_pd();

    for (int t = 0; t < numTaps; ++t)
    {
        // The low half holds read A's two weights for tap t and the high half holds read B's, so
        // the lanes run A0, A1, B0, B1 as the outputs are ordered.
        const __m256d weight = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_load_pd (weightsA[t])),
                                                     _mm_load_pd (weightsB[t]), 1);
        // The mask wraps each index into its ring, as for a power-of-two length: with mask 1023,
        // index 1030 reads entry 6. Read lane 0 takes the left ring and lane 1 the right.
        const __m128 entries = _mm_setr_ps (left[(firstA[0] + t) & mask], right[(firstA[1] + t) & mask],
                                            left[(firstB[0] + t) & mask], right[(firstB[1] + t) & mask]);
        weightSum = _mm256_add_pd (weightSum, weight);
        // The entries are widened to double before the multiply, so every product and running sum
        // stays in double, one tap at a time.
        valueSum = _mm256_add_pd (valueSum, _mm256_mul_pd (weight, _mm256_cvtps_pd (entries)));
    }

    _mm256_storeu_pd (weightSums, weightSum);
    _mm256_storeu_pd (valueSums, valueSum);
}
} // namespace

const WindowedSincPairKernels windowedSincPairKernelsAvx2{&trigAvx2, &weightsAvx2, &sumsAvx2};

} // namespace vantorel::machine

#pragma GCC pop_options
