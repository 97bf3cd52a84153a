#pragma once

namespace vantorel::machine
{

constexpr int upsamplerTaps = 16;      ///< taps per phase
constexpr int upsamplerTapStride = 16; ///< phases per tap in the table (the largest factor)

/** The tape core up-sampler's phase sums for one input window of `upsamplerTaps` samples: for
    each phase i below `factor` (a multiple of 4), out[i] = the sum over taps j of
    taps[j * upsamplerTapStride + i] x window[j], added in tap order from a zero start, four
    phases per SSE vector. (An eight-phase AVX2 form saved about 1% of the tape core's time at
    16x, so there is none.) */
void upsamplePhases (const float* window, const float* taps, int factor, float* out) noexcept;

} // namespace vantorel::machine
