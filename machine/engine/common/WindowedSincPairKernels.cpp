/*
 * Builds the plain SSE2 form of the paired windowed-sinc steps from two-lane DoublePair
 * arithmetic, with each lane holding one read of a sample. The trig step turns fractional
 * positions into sin (pi f) and the window's cosine and sine, one sample at a time. The weights
 * step expands one sample's four numbers into numTaps weight pairs using the precomputed offset
 * angles. The sums step hands each read set to sumWindowedSincPair and spreads the results in A0,
 * A1, B0, B1 order, and all three are published together as one table of function pointers.
 */
#include "machine/engine/common/WindowedSincPairKernels.h"

#include "machine/engine/common/WindowedSinc.h"

#include <immintrin.h>

namespace vantorel::machine
{
namespace
{
using namespace windowedSinc;

// One sample's two reads; the trigonometry of readWindowedSinc.
inline void trigOfPair (const double* frac, double* sinFrac, double* windowCos, double* windowSin) noexcept
{
    const DoublePair piPair = pi, one = 1.0;
    const DoublePair f = _mm_loadu_pd (frac);
    const DoublePair windowAngle = piPair * f / DoublePair (halfWidth);
    // Folding f onto min (f, 1 - f) keeps the argument between 0 and a quarter turn for f between
    // 0 and 1, and the value is unchanged because sin (pi f) equals sin (pi (1 - f)); f = 0.75
    // becomes pi times 0.25.
    _mm_storeu_pd (sinFrac, boundedTrig::sinToQuarterTurn (piPair * lanes::min (f, one - f)).v);
    _mm_storeu_pd (windowCos, boundedTrig::cosToTwelfthTurn (windowAngle).v);
    _mm_storeu_pd (windowSin, boundedTrig::sinToTwelfthTurn (windowAngle).v);
}

void trigPlain (const double* frac, double* sinFrac, double* windowCos, double* windowSin, int count) noexcept
{
    // i advances two doubles at a time, so count samples cover 2 * count interleaved reads.
    for (int i = 0; i < 2 * count; i += 2)
        trigOfPair (frac + i, sinFrac + i, windowCos + i, windowSin + i);
}

void weightsPlain (const double* frac,
                   const double* sinFrac,
                   const double* windowCos,
                   const double* windowSin,
                   double (*weights)[2]) noexcept
{
    const auto& angles = offsetAngles;
    const DoublePair half = 0.5, piPair = pi;
    const DoublePair f = _mm_loadu_pd (frac), s = _mm_loadu_pd (sinFrac), c = _mm_loadu_pd (windowCos),
                     w = _mm_loadu_pd (windowSin);

    for (int t = 0; t < numTaps; ++t)
    {
        const auto i = static_cast<std::size_t> (t);
        const DoublePair delta = f - DoublePair (static_cast<double> (firstTapOffset + t));
        // By the angle-difference identity, this is 0.5 + 0.5 cos (a - b), with a the sample's
        // window angle and b the tap's offset angle, so no cosine is taken per tap.
        const DoublePair window =
            half + half * (c * DoublePair (angles.cosine[i]) + w * DoublePair (angles.sine[i]));
        // sincSign supplies the sign that turns sin (pi f) into sin (pi (f - offset)), so one sine
        // serves every tap; a delta of zero is one of the exceptions the header leaves for the
        // caller.
        const DoublePair weight = window * (DoublePair (angles.sincSign[i]) * s / (piPair * delta));
        // An aligned store, so weights[t] must sit on a 16-byte boundary; the header's 32-byte
        // alignment provides it.
        _mm_store_pd (weights[t], weight.v);
    }
}

void sumsPlain (const double (*weightsA)[2],
                const double (*weightsB)[2],
                const std::int64_t* firstA,
                const std::int64_t* firstB,
                const float* const* rings,
                std::int64_t mask,
                double* weightSums,
                double* valueSums) noexcept
{
    // Read set r = 0 is A and r = 1 is B, so the results land at index 2 r + l.
    const double (*const weights[])[2] = {weightsA, weightsB};
    const std::int64_t* const first[] = {firstA, firstB};

    for (int r = 0; r < 2; ++r)
    {
        const auto sums = sumWindowedSincPair (first[r], weights[r], rings, mask);

        for (int l = 0; l < 2; ++l)
        {
            weightSums[2 * r + l] = sums[static_cast<std::size_t> (l)].weight;
            valueSums[2 * r + l] = sums[static_cast<std::size_t> (l)].value;
        }
    }
}

} // namespace

const WindowedSincPairKernels windowedSincPairKernels{&trigPlain, &weightsPlain, &sumsPlain};

} // namespace vantorel::machine
