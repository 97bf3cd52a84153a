#pragma once

#include <cstdint>

namespace vantorel::machine
{

/** The steps of paired windowed-sinc reads (two reads side by side, one per ring), with every
    array interleaved by read: element [2 i + l] belongs to read l of sample i.

    trig: for count samples' fractional positions frac, sin (pi f) and the window's cosine and
    sine at pi f / 12. The samples do not depend on each other, so a piece of them runs back to
    back instead of one polynomial after another.

    weights: the 24 tap weights of one sample's two reads, before the two exceptions (a read on
    a sample, a tap 12 away), into weights[t][l], an array aligned to 32 bytes.

    sums: the sums of two samples' reads A and B from their final weights (the exceptions
    applied), each read's first tap in firstA and firstB: weight sums into weightSums and value
    sums into valueSums, both ordered A0, A1, B0, B1, each added up in tap order.

    Each value is the single read's expression, operation for operation. (AVX2 forms of these
    steps saved a few per cent of the engine's time with wow and flutter at most, so there are
    none.) */
struct WindowedSincPairKernels
{
    void (*trig) (const double* frac, double* sinFrac, double* windowCos, double* windowSin, int count) noexcept;
    void (*weights) (const double* frac,
                     const double* sinFrac,
                     const double* windowCos,
                     const double* windowSin,
                     double (*weights)[2]) noexcept;
    void (*sums) (const double (*weightsA)[2],
                  const double (*weightsB)[2],
                  const std::int64_t* firstA,
                  const std::int64_t* firstB,
                  const float* const* rings,
                  std::int64_t mask,
                  double* weightSums,
                  double* valueSums) noexcept;
};

extern const WindowedSincPairKernels windowedSincPairKernels;

} // namespace vantorel::machine
