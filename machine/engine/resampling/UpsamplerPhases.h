#pragma once

namespace vantorel::machine
{

constexpr int upsamplerTaps = 16;      ///< taps per phase
constexpr int upsamplerTapStride = 16; ///< phases per tap in the table (the largest factor)

/** The tape core up-sampler's phase sums for one input window of `upsamplerTaps` samples: for
    each phase i below `factor` (a multiple of 4), out[i] = the sum over taps j of
    taps[j * upsamplerTapStride + i] x window[j], added in tap order from a zero start. Both
    variants give bit-identical results. */
using UpsamplePhasesFunction = void (*) (const float* window, const float* taps, int factor, float* out);

/** Four phases per SSE vector. */
void upsamplePhasesPlain (const float* window, const float* taps, int factor, float* out) noexcept;

/** Eight phases per AVX vector, `factor` a multiple of 8; only where `avx2VariantsInUse`
    holds. Multiplies and adds stay separate (no fused multiply-add), so each phase rounds as in
    `upsamplePhasesPlain`. */
void upsamplePhasesAvx2 (const float* window, const float* taps, int factor, float* out) noexcept;

/** The variant for `factor` on this processor, chosen once when the library is loaded. */
UpsamplePhasesFunction activeUpsamplePhases (int factor) noexcept;

} // namespace vantorel::machine
