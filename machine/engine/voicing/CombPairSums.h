#pragma once

#include <cstdint>

namespace vantorel::machine
{

/** The voicing comb of two channels side by side over count samples: sample i of channel l
    first goes into its history ring at (writeStart[l] + i) & mask, then
    sums[2 i + l] = the sum over the 24 taps t, in tap order from zero, of
    weights[t][l] * history[l][(first[l] + i + t) & mask]. h is interleaved the same way.
    (An AVX2 form of two samples per vector saved about 5 ns per stereo sample, half a per cent
    of the engine's time, so there is none.) */
void combPairSums (const double* h,
                   float* const* history,
                   const std::uint64_t* writeStart,
                   const std::uint64_t* first,
                   std::uint64_t mask,
                   const double (*weights)[2],
                   int count,
                   double* sums) noexcept;

} // namespace vantorel::machine
