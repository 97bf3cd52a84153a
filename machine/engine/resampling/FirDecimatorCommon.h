#pragma once

#include <cstring>

// The parts of the two decimator variants that do not depend on the vector width.
namespace vantorel::machine::firdetail
{

/** Checks the contract and stages history + input in the scratch buffer. Returns the number of
    outputs to compute, or -1 when the call is refused or produces nothing (no effect then). */
inline int beginDecimation (const float* input,
                            int inputCount,
                            int tapCount,
                            const float* history,
                            int historyCount,
                            int step,
                            int outputCapacity,
                            float* scratch,
                            int scratchCapacity) noexcept
{
    if (tapCount < 1 || step < 1 || inputCount < 0 || historyCount < 0)
        return -1;

    const int count = inputCount / step;
    if (outputCapacity < count || scratchCapacity < inputCount + historyCount)
        return -1;

    if (historyCount == 0 && inputCount < step)
        return -1;

    if (historyCount > 0)
        std::memcpy (scratch, history, sizeof (float) * static_cast<std::size_t> (historyCount));
    if (inputCount > 0)
        std::memcpy (scratch + historyCount, input, sizeof (float) * static_cast<std::size_t> (inputCount));

    return count;
}

/** The history becomes the last `historyCount` samples of history followed by input. */
inline void finishDecimation (float* history, int historyCount, const float* scratch, int inputCount) noexcept
{
    if (historyCount > 0)
        std::memmove (history, scratch + inputCount,
                      sizeof (float) * static_cast<std::size_t> (historyCount));
}

/** One output near the start of a short history: samples before the history read as zero. */
inline float edgeOutput (const float* s, int p, const float* taps, int tapCount, int historyCount) noexcept
{
    auto at = [s, historyCount] (int index) { return index < -historyCount ? 0.0f : s[index]; };

    float sum = 0.0f;
    for (int k = 0; k < tapCount / 2; ++k)
        sum += (at (p - k) + at (p - (tapCount - 1 - k))) * taps[k];
    if (tapCount % 2 == 1)
        sum += taps[tapCount / 2] * at (p - tapCount / 2);
    return sum;
}

} // namespace vantorel::machine::firdetail
