/*
 * Measures a click as a ratio: the largest sample-to-sample step in the change window over the
 * largest step in steady windows just before and after it. All windows come from ClickWindows in
 * milliseconds, rounded to samples around changeAt.
 */
#include "ClickRatio.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantorel::integration
{
namespace
{
int samplesOf (double ms, double sampleRate)
{
    // Rounds to the nearest sample: 2.5 ms at 48000 Hz gives 120.
    return (int) std::lround (ms * sampleRate / 1000.0);
}

/** The largest |x[i] - x[i - 1]| over i in [from, to) and every channel. */
double largestStep (const juce::AudioBuffer<float>& audio, int from, int to)
{
    // Starting at 1 keeps x[i - 1] inside the buffer; clamping both ends shrinks windows that
    // reach past an edge, and an empty window yields 0.
    from = std::max (from, 1);
    to = std::min (to, audio.getNumSamples());
    double largest = 0.0;

    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const auto* x = audio.getReadPointer (c);

        for (int i = from; i < to; ++i)
            largest = std::max (largest, std::abs ((double) x[i] - (double) x[i - 1]));
    }

    return largest;
}
} // namespace

double clickRatio (const juce::AudioBuffer<float>& output, int changeAt, double sampleRate)
{
    using W = ClickWindows;
    const auto at = [&] (double ms) { return changeAt + samplesOf (ms, sampleRate); };

    const auto change = largestStep (output, at (W::changeFromMs), at (W::changeToMs));
    const auto steady = std::max (largestStep (output, at (-W::steadyBeforeMs), changeAt),
                                  largestStep (output, at (W::steadyAfterFromMs), at (W::steadyAfterToMs)));

    if (steady > 0.0)
        return change / steady;

    // With no steady step, any step at the change gives an unbounded ratio, while flat audio
    // throughout counts as 1.
    return change > 0.0 ? std::numeric_limits<double>::infinity() : 1.0;
}

int clickWindowsSpan (double sampleRate)
{
    // The stretch from the before window's start to the after window's end, in samples.
    return samplesOf (ClickWindows::steadyBeforeMs + ClickWindows::steadyAfterToMs, sampleRate);
}

} // namespace vantorel::integration
