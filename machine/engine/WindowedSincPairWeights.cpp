// Compiled without -mavx: only windowedSincPairWeightsAvx carries the AVX target, so the
// library still loads on any x86-64 and that code runs only where the processor supports it.
#include "WindowedSincPairWeights.h"

#include "WindowedSinc.h"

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
    alignas (32) double offset[numTaps][2], cosine[numTaps][2], sine[numTaps][2], sign[numTaps][2];

    DuplicatedTapFactors() noexcept
    {
        // The same calls as WindowedSincOffsetAngles, so the same values.
        for (int t = 0; t < numTaps; ++t)
        {
            const int o = firstTapOffset + t;
            const double angle = pi * o / halfWidth;

            for (int l = 0; l < 2; ++l)
            {
                offset[t][l] = static_cast<double> (o);
                cosine[t][l] = std::cos (angle);
                sine[t][l] = std::sin (angle);
                sign[t][l] = (o & 1) == 0 ? 1.0 : -1.0;
            }
        }
    }
};

const DuplicatedTapFactors tapFactors;

/** sin (pi f) and the window's cosine and sine at pi f / 12 for both reads. */
struct FractionTrig
{
    DoublePair sinFrac, windowCos, windowSin;
};

inline FractionTrig fractionTrig (DoublePair f) noexcept
{
    const DoublePair piPair = pi, one = 1.0;
    const DoublePair windowAngle = piPair * f / DoublePair (halfWidth);
    return {boundedTrig::sinToQuarterTurn (piPair * lanes::min (f, one - f)),
            boundedTrig::cosToTwelfthTurn (windowAngle), boundedTrig::sinToTwelfthTurn (windowAngle)};
}

__attribute__ ((target ("avx"))) inline __m256d bothHalves (DoublePair x) noexcept
{
    return _mm256_insertf128_pd (_mm256_castpd128_pd256 (x.v), x.v, 1);
}

WindowedSincPairWeightsFunction chooseWeights() noexcept
{
    return processorHasAvx() ? &windowedSincPairWeightsAvx : &windowedSincPairWeights;
}

// Chosen once while the library loads, before any instance exists.
const WindowedSincPairWeightsFunction weightsInUse = chooseWeights();
} // namespace

void windowedSincPairWeights (const double (&frac)[2], double (*weights)[2]) noexcept
{
    const auto& angles = offsetAngles;
    const DoublePair half = 0.5, piPair = pi;
    const DoublePair f = DoublePair::ofLanes (frac[0], frac[1]);
    const auto trig = fractionTrig (f);

    for (int t = 0; t < numTaps; ++t)
    {
        const auto i = static_cast<std::size_t> (t);
        const DoublePair delta = f - DoublePair (static_cast<double> (firstTapOffset + t));
        const DoublePair window = half + half * (trig.windowCos * DoublePair (angles.cosine[i]) +
                                                 trig.windowSin * DoublePair (angles.sine[i]));
        const DoublePair weight = window * (DoublePair (angles.sincSign[i]) * trig.sinFrac / (piPair * delta));
        _mm_store_pd (weights[t], weight.v);
    }
}

__attribute__ ((target ("avx"))) void windowedSincPairWeightsAvx (const double (&frac)[2],
                                                                  double (*weights)[2]) noexcept
{
    const auto& k = tapFactors;
    const auto trig = fractionTrig (DoublePair::ofLanes (frac[0], frac[1]));
    const __m256d half = _mm256_set1_pd (0.5), piQuad = _mm256_set1_pd (pi);
    const __m256d f = _mm256_setr_pd (frac[0], frac[1], frac[0], frac[1]);
    const __m256d s = bothHalves (trig.sinFrac), c = bothHalves (trig.windowCos), w = bothHalves (trig.windowSin);

    static_assert (numTaps % 2 == 0);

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

bool processorHasAvx() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx");
}

WindowedSincPairWeightsFunction activeWindowedSincPairWeights() noexcept
{
    // Until the loader has run the initialiser above the portable variant answers.
    return weightsInUse != nullptr ? weightsInUse : &windowedSincPairWeights;
}

} // namespace vantorel::machine
