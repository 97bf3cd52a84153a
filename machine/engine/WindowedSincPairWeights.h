#pragma once

namespace vantorel::machine
{

/** The 24 tap weights of two windowed-sinc reads at the fractional positions frac[0] and
    frac[1], before the two exceptions (a read on a sample, a tap 12 away): weights[t][l] for tap
    t of read l, in an array aligned to 32 bytes. Each weight is the single read's expression,
    operation for operation. */
using WindowedSincPairWeightsFunction = void (*) (const double (&frac)[2], double (*weights)[2]) noexcept;

/** Two taps at a time where the processor has AVX (no FMA: every multiply and add rounds as the
    plain variant's do, so both give the same bits). */
void windowedSincPairWeights (const double (&frac)[2], double (*weights)[2]) noexcept;
void windowedSincPairWeightsAvx (const double (&frac)[2], double (*weights)[2]) noexcept;

bool processorHasAvx() noexcept;

/** The variant chosen when the library loaded. */
WindowedSincPairWeightsFunction activeWindowedSincPairWeights() noexcept;

} // namespace vantorel::machine
