#pragma once

#include <cstdint>

namespace vantorel::machine
{

/** The voicing comb of two channels side by side over count samples: sample i of channel l
    first goes into its history ring at (writeStart[l] + i) & mask, then
    sums[2 i + l] = the sum over the 24 taps t, in tap order, of
    weights[t][l] * history[l][(first[l] + i + t) & mask]. h is interleaved the same way.

    The AVX2 variant runs two samples per vector, writing both before reading either: a tap past
    the newest sample has a value weight of zero, so what it reads adds exactly nothing, and the
    sums keep their bits. */
using CombPairSumsFunction = void (*) (const double* h,
                                       float* const* history,
                                       const std::uint64_t* writeStart,
                                       const std::uint64_t* first,
                                       std::uint64_t mask,
                                       const double (*weights)[2],
                                       int count,
                                       double* sums) noexcept;

void combPairSumsPlain (const double* h,
                        float* const* history,
                        const std::uint64_t* writeStart,
                        const std::uint64_t* first,
                        std::uint64_t mask,
                        const double (*weights)[2],
                        int count,
                        double* sums) noexcept;

/** Only where avx2VariantsInUse holds. */
void combPairSumsAvx2 (const double* h,
                       float* const* history,
                       const std::uint64_t* writeStart,
                       const std::uint64_t* first,
                       std::uint64_t mask,
                       const double (*weights)[2],
                       int count,
                       double* sums) noexcept;

/** The variant chosen when the library loaded. */
CombPairSumsFunction activeCombPairSums() noexcept;

} // namespace vantorel::machine
