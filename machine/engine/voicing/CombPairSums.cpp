/*
 * Runs the two-channel voicing comb one sample at a time on DoublePair lanes. Each sample's left
 * and right values go into their rings before that sample's taps are read, so a tap that reaches
 * the write position already sees the new value. The rings hold floats, so every entry is rounded
 * to float precision before it is weighted.
 */
#include "machine/engine/voicing/CombPairSums.h"

#include "machine/engine/common/DoubleLanes.h"
#include "machine/engine/common/WindowedSinc.h"

#include <immintrin.h>

namespace vantorel::machine
{

void combPairSums (const double* h,
                   float* const* history,
                   const std::uint64_t* writeStart,
                   const std::uint64_t* first,
                   std::uint64_t mask,
                   const double (*weights)[2],
                   int count,
                   double* sums) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const auto sample = static_cast<std::uint64_t> (i);
        history[0][(writeStart[0] + sample) & mask] = static_cast<float> (h[2 * i]);
        history[1][(writeStart[1] + sample) & mask] = static_cast<float> (h[2 * i + 1]);
        DoublePair value = 0.0;

        for (int t = 0; t < windowedSinc::numTaps; ++t)
        {
            const auto tap = sample + static_cast<std::uint64_t> (t);
            const DoublePair entry =
                DoublePair::ofLanes (static_cast<double> (history[0][(first[0] + tap) & mask]),
                                     static_cast<double> (history[1][(first[1] + tap) & mask]));
            // _mm_load_pd needs each weights row to be 16-byte aligned. The row holds tap t's left
            // and right weights in the same lane order as entry.
            value = value + DoublePair (_mm_load_pd (weights[t])) * entry;
        }

        _mm_storeu_pd (sums + 2 * i, value.v);
    }
}

} // namespace vantorel::machine
